#pragma once
// Pairing a tablet or phone, removing devices and making new codes.
#include "server/routes.hpp"

namespace orv {

// "/api/pair": a device proves it can see the setup page (QR link code or the
// typed six-digit code) and gets its device key. The handler keeps its own
// wrong-code counter and lock-out, so every route table starts fresh.
Handler pairHandler();

// "/api/devices/remove": {"id": public id}.
Reply removeDevice(const Request& req);

// "/api/paircode/new": replaces the QR code and the short code.
Reply newPairCodes(const Request& req);

}  // namespace orv
