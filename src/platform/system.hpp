#pragma once
// Operating-system services used by the portable code: folders, durable file
// writes, random bytes, sockets and the program's own path.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace orv::sys {

// The user's home folder; empty when none is known.
std::optional<std::filesystem::path> homeDir();
// The user's configuration folder (macOS: ~/Library/Application Support;
// Linux: $XDG_CONFIG_HOME or ~/.config); empty when none is known.
std::optional<std::filesystem::path> userConfigDir();

// Creates a folder with its missing parents; new folders get the mode.
Error makeDirs(const std::filesystem::path& dir, unsigned mode);

// Writes bytes to target + ".tmp" (mode 0600), flushes it to disk, renames it
// over target and flushes the folder, so a crash leaves the old or the new file.
Error writeFileAtomic(const std::filesystem::path& target, std::string_view bytes);
// Writes bytes straight to the file, creating it with the mode or truncating it.
Error writeFile(const std::filesystem::path& file, std::string_view bytes, unsigned mode);
// Reads a whole file; empty when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& file);
// Opens a file for appending, creating it with mode 0600.
std::FILE* openAppend(const std::filesystem::path& file);

// n bytes from the system's cryptographic random source.
std::string randomBytes(std::size_t n);

// Listens for TCP on all interfaces (IPv6 and IPv4) at the port. Gives the
// socket's descriptor, or an error when the port cannot be bound.
Result<int> listenTCP(std::int64_t port);
void closeSocket(int fd);

// The running program's own file, as the system reports it.
std::optional<std::filesystem::path> executablePath();

// One network interface address: interface name, IPv4 address in dotted form.
struct InterfaceAddr {
  std::string name;
  std::string ipv4;
  bool up = false;
  bool loopback = false;
};
// Every IPv4 address of every interface, in the system's order.
std::vector<InterfaceAddr> interfaceAddrs();

}  // namespace orv::sys
