#pragma once
// The setup page's endpoints; all of them only on this computer.
#include <string>
#include <vector>

#include "os/sockets.hpp"
#include "server/http.hpp"

namespace orv {

// "/api/setup": addresses, codes, devices, login item and input permission.
Reply setupAnswer(const Request& req);
// "/api/qr.png?u=http://...": the address as a QR code.
Reply qrImage(const Request& req);
// "/api/loginitem": {"on": boolean} turns starting at login on or off.
Reply loginItem(const Request& req);
// "/api/accessibility": asks for the input permission, prompting when needed.
Reply accessibility(const Request& req);
// "/api/test": runs one action as sent, without checking it first.
Reply testAction(const Request& req);

// The addresses under which devices on the network reach the server, best
// first: Wi-Fi, then wired, then others, then tunnels, bridges and virtual adapters.
std::vector<std::string> lanURLs(const std::vector<os::InterfaceAddr>& addrs, int port);

}  // namespace orv
