#pragma once
// Listening sockets and the addresses of this computer's network interfaces.
#include <cstdint>
#include <string>
#include <vector>

#include "os/result.hpp"

namespace orv::os {

// Listens for TCP on all interfaces (IPv6 and IPv4) at the port. Gives the
// socket's descriptor, or an error when the port cannot be bound.
Result<int> listenTCP(std::int64_t port);
void closeSocket(int fd);

// One network interface address: interface name, IPv4 address in dotted form.
struct InterfaceAddr {
  std::string name;
  std::string ipv4;
  bool up = false;
  bool loopback = false;
};
// Every IPv4 address of every interface, in the system's order.
std::vector<InterfaceAddr> interfaceAddrs();

}  // namespace orv::os
