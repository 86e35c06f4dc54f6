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

}  // namespace orv
