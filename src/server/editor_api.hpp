#pragma once
// The layout editor's endpoints.
#include "server/routes.hpp"

namespace orv {

// Adds "/api/deck/save" (stores a whole layout unless another device changed
// it meanwhile), "/api/starter" (the starter layout's profiles), "/api/backups"
// (the daily backups, or one of them with "name"), "/api/apps" (the installed
// apps for the app picker), "/api/choose?kind=file|folder" (POST: a path
// chosen on this computer), "/api/shortcuts" (the Shortcuts and whether the tool exists;
// "fresh=1": not cached), "/api/shortcuts/open" ({"name", "do": "edit" or
// anything else for a new one}) and "/api/try" (checks one action and runs it once).
void addEditorRoutes(Routes& routes, const ApiServices& services);

}  // namespace orv
