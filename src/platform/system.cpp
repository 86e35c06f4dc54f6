/*
 * Wraps POSIX and Linux calls for folders, files, random bytes, TCP sockets and network
 * interfaces. A failed system call comes back as a value: an Error text built from errno, an empty
 * optional, a null stream or an empty list. Both file writers pass their bytes through writeAll.
 * The functions keep no state of their own between calls. openAppend and listenTCP hand an open
 * stream or descriptor to the caller, who must close it.
 */
#include "platform/system.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orv::sys {

namespace fs = std::filesystem;

namespace {
// Reads errno when called, so it must run before any cleanup that could overwrite it.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// write may take fewer bytes than offered, so the loop moves on by what was taken: if 6 of 10
// bytes go out, p advances by 6 and 4 are left. Empty input succeeds without a write. The
// descriptor stays open for the caller to close.
Error writeAll(int fd, std::string_view bytes, const fs::path& file) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // A signal arrived before any byte was written; the same range is tried again.
      if (errno == EINTR) continue;
      return errnoText("write " + file.string());
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}
}  // namespace

std::optional<fs::path> homeDir() {
  // An empty HOME counts as unset and falls through to the password database.
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> userConfigDir() {
#ifdef __APPLE__
  auto home = homeDir();
  if (!home) return std::nullopt;
  return *home / "Library" / "Application Support";
#else
  // A relative value is ignored, since its meaning would change with the current directory.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && fs::path(x).is_absolute()) return fs::path(x);
  auto home = homeDir();
  if (!home) return std::nullopt;
  return *home / ".config";
#endif
}

// Climbs to the nearest existing folder and creates on the way back: with only /a present, /a/b/c
// makes /a/b first, then /a/b/c. Folders that already exist keep their mode.
Error makeDirs(const fs::path& dir, unsigned mode) {
  if (dir.empty()) return "no folder given";
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::path parent = dir.parent_path();
  // A root is its own parent and a bare relative name has an empty one; either ends the recursion.
  if (!parent.empty() && parent != dir) {
    if (auto e = makeDirs(parent, mode)) return e;
  }
  // Another process may create the folder after the check above, so EEXIST passes here. The next
  // check still catches a plain file of that name.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return errnoText("mkdir " + dir.string());
  if (!fs::is_directory(dir, ec)) return "mkdir " + dir.string() + ": not a directory";
  return {};
}

Error writeFileAtomic(const fs::path& target, std::string_view bytes) {
  fs::path tmp = target;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errnoText("open " + tmp.string());
  Error e = writeAll(fd, bytes, tmp);
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete contents.
  if (!e && ::fsync(fd) != 0) e = errnoText("sync " + tmp.string());
  // The descriptor is closed even after a failure, and the first error is the one reported.
  if (::close(fd) != 0 && !e) e = errnoText("close " + tmp.string());
  if (e) return e;
  if (::rename(tmp.c_str(), target.c_str()) != 0) return errnoText("rename " + tmp.string());
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Error writeFile(const fs::path& file, std::string_view bytes, unsigned mode) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errnoText("open " + file.string());
  Error e = writeAll(fd, bytes, file);
  if (::close(fd) != 0 && !e) e = errnoText("close " + file.string());
  return e;
}

std::optional<std::string> readFile(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    // Zero means end of file, so an empty file gives an empty string, not nullopt.
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::FILE* openAppend(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "a");
  // Once fdopen succeeds the stream owns the descriptor; on failure it must be closed here.
  if (!f) ::close(fd);
  return f;
}

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;  // a failed read leaves the rest zero
    }
    got += static_cast<std::size_t>(r);
  }
  return out;
}

Result<int> listenTCP(std::int64_t port) {
  // Checked before the cast to 16 bits, which would turn 65536 into 0. Port 0 passes and lets the
  // system pick a free port.
  if (port < 0 || port > 65535) return {-1, "listen tcp :" + std::to_string(port) + ": invalid port"};
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool v6 = fd >= 0;
  if (!v6) fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {-1, errnoText("socket")};
  int one = 1, zero = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int rc;
  // With IPV6_V6ONLY off, the one IPv6 socket accepts IPv4 clients too.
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
    // The text is built before close, which may change errno.
    std::string e = errnoText("listen tcp :" + std::to_string(port));
    ::close(fd);
    return {-1, e};
  }
  return {fd, {}};
}

void closeSocket(int fd) {
  if (fd >= 0) ::close(fd);
}

std::optional<fs::path> executablePath() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::nullopt;
  return fs::path(std::string(buf.data(), static_cast<std::size_t>(n)));
}

std::vector<InterfaceAddr> interfaceAddrs() {
  std::vector<InterfaceAddr> out;
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (struct ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (i->ifa_addr->sa_family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
      ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
      // A mapped address holds its IPv4 part in the last 4 of 16 bytes, hence offset 12 below.
      // Other IPv6 addresses are left out.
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

}  // namespace orv::sys
