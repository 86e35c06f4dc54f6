/*
 * Opens the TCP listener and tells ports and addresses of this computer, straight on the system's
 * socket calls. Listening prefers one IPv6 socket that also serves IPv4, and turns to plain IPv4
 * when an IPv6 socket cannot be created. A listening descriptor passes to the caller, to be ended
 * with closeSocket; descriptors opened for a failed listen or a bind test are closed here.
 */
#include "os/sockets.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orv::os {

namespace {
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }
}  // namespace

Result<int> listenTCP(std::int64_t port) {
  if (port < 0 || port > 65535) return fail("listen tcp :" + std::to_string(port) + ": invalid port");
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool v6 = fd >= 0;
  // Only a failed socket call leads here; an IPv6 socket that later fails to bind is reported, not
  // retried over IPv4.
  if (!v6) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(errnoText("socket"));
  int one = 1, zero = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int rc;
  // IPV6_V6ONLY must be cleared before bind to take effect; with it set, IPv4 clients could not
  // reach this socket.
  if (v6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || ::listen(fd, SOMAXCONN) != 0) {
    // The message is built before close, which may overwrite errno.
    std::string e = errnoText("listen tcp :" + std::to_string(port));
    ::close(fd);
    return fail(e);
  }
  return fd;
}

void closeSocket(int fd) {
  if (fd >= 0) ::close(fd);
}

std::vector<InterfaceAddr> interfaceAddrs() {
  std::vector<InterfaceAddr> out;
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (struct ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface can be listed without an address.
    if (!i->ifa_addr) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
      ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
      // Only a mapped address holds an IPv4 one, in its bytes 12 to 15; other IPv6 addresses are
      // skipped.
      if (!IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) continue;
      ::inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      continue;
    }
    out.push_back({i->ifa_name ? i->ifa_name : "", text, (i->ifa_flags & IFF_UP) != 0,
                   (i->ifa_flags & IFF_LOOPBACK) != 0});
  }
  ::freeifaddrs(list);
  return out;
}

int portOf(const sockaddr* address) {
  // Ports are stored high byte first: 8080 is 0x1f 0x90, which a little-endian machine would read
  // as 36895 without ntohs.
  if (address->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  if (address->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
  return 0;
}

bool isThisComputer(const sockaddr* address) {
  sockaddr_storage any{};
  socklen_t length = 0;
  if (address->sa_family == AF_INET) {
    length = sizeof(sockaddr_in);
  } else if (address->sa_family == AF_INET6) {
    length = sizeof(sockaddr_in6);
  } else {
    return false;
  }
  // The port is cleared in this copy, so the caller's address keeps its own.
  std::memcpy(&any, address, length);
  // Port 0: the test binds to the address alone, whatever listens on its port.
  if (any.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&any)->sin_port = 0;
  if (any.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&any)->sin6_port = 0;
  const int fd = ::socket(any.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  if (any.ss_family == AF_INET6) {
    int zero = 0;  // IPv4-mapped addresses bind too
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  }
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&any), length) == 0;
  const int error = errno;
  ::close(fd);
  // Only EADDRNOTAVAIL says the address is not here; other bind errors leave the question open.
  return bound || error != EADDRNOTAVAIL;
}

}  // namespace orv::os
