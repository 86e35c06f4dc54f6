#pragma once
// The smart-home connection endpoints.
#include "server/routes.hpp"

namespace orv {

// Adds the smart-home routes (with their guards and body limits) to the table.
void addSmartHomeRoutes(Routes& routes, const ApiServices& services);

}  // namespace orv
