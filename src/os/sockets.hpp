#pragma once
// Listening sockets and the addresses of this computer's network interfaces.
#include <cstdint>
#include <string>
#include <vector>

#include "os/result.hpp"

struct sockaddr;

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

// The port of an IPv4 or IPv6 socket address; 0 for other kinds.
int portOf(const sockaddr* address);

// Whether a connection to the IPv4 or IPv6 socket address would stay on this
// computer: the system lets a socket be bound to it (a loopback or unspecified
// address, an address of one of its interfaces, also in IPv4-mapped form).
// When that cannot be told, it counts as this computer's.
bool isThisComputer(const sockaddr* address);

}  // namespace orv::os
