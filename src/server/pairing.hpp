#pragma once
// Pairing a tablet or phone, naming and removing devices and making new codes.
#include "server/routes.hpp"

namespace orv {

// Adds "/api/pair": a device proves it can see the setup page (QR link code or
// the typed six-digit code) and gets its device key; the route keeps its own
// wrong-code counts and pauses, so every route table starts fresh.
// "/api/devices/rename": {"id": public id, "name": text} (this computer only).
// "/api/devices/remove": {"id": public id} (this computer only).
// "/api/paircode/new": replaces the QR code and the short code (this computer only).
void addPairingRoutes(Routes& routes, const ApiServices& services);

}  // namespace orv
