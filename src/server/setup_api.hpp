#pragma once
// The setup page's endpoints; all of them only on this computer.
#include <string>
#include <vector>

#include "os/sockets.hpp"
#include "server/routes.hpp"

namespace orv {

// Adds "/api/setup" (addresses, codes, devices, login item and input
// permission), "/api/qr.png?u=http://..." (the address as a QR code),
// "/api/loginitem" ({"on": boolean} turns starting at login on or off),
// "/api/accessibility" (asks for the input permission, prompting when needed)
// and "/api/test" (runs one action as sent, without checking it first).
void addSetupRoutes(Routes& routes, const ApiServices& services);

// The addresses under which devices on the network reach the server, best
// first: Wi-Fi, then wired, then others, then tunnels, bridges and virtual adapters.
std::vector<std::string> lanURLs(const std::vector<os::InterfaceAddr>& addrs, int port);

}  // namespace orv
