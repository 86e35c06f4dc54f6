#pragma once
// What a paired tablet or phone uses while it shows the keys.
#include "server/routes.hpp"

namespace orv {

// Adds "/api/deck" (the layout, the system word and the version), "/api/press"
// ({"p": profile id, "g": page index, "k": key id} runs the key), "/api/state"
// (the app in front, CPU, battery, saved stamp, time and switch states) and
// "/api/icon?path=..." (an app's icon as PNG).
void addTabletRoutes(Routes& routes, const ApiServices& services);

}  // namespace orv
