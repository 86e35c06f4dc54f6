#pragma once
// The layout editor's endpoints, registered together with the smart-home ones.
#include "server/routes.hpp"

namespace orv {

// Adds the editor routes and the smart-home routes to the table.
void addEditorRoutes(Routes& r);

// "/api/deck/save": stores a whole layout unless another device changed it meanwhile.
Reply saveLayout(const Request& req);
// "/api/starter": the starter layout's profiles.
Reply starterProfiles(const Request& req);
// "/api/backups": the daily backups, or one of them with "name".
Reply backups(const Request& req);
// "/api/apps": the installed apps for the app picker.
Reply installedApps(const Request& req);
// "/api/choose?kind=file|folder": a path chosen on this computer.
Reply choosePath(const Request& req);
// "/api/shortcuts": the Shortcuts and whether the tool exists ("fresh=1": not cached).
Reply shortcutList(const Request& req);
// "/api/shortcuts/open": {"name", "do": "edit" or anything else for a new one}.
Reply openShortcut(const Request& req);
// "/api/try": checks one action and runs it once.
Reply tryAction(const Request& req);

}  // namespace orv
