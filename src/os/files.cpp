/*
 * Does its file work on raw descriptors, so that short writes, interrupted calls and failed closes
 * are noticed. Both whole-file writers share one write loop; the atomic one adds a temporary file,
 * a sync and a rename around it, in that order. Writers report the system's error text, while
 * reads and lookups give an empty result without a reason.
 */
#include "os/files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orv::os {

namespace fs = std::filesystem;

namespace {
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

Result<> writeAll(int fd, std::string_view bytes, const fs::path& file) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  // write may take fewer bytes than asked: of 10 bytes, a return of 4 moves p on by 4 and leaves
  // 6. Empty input succeeds without a call.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errnoText("write " + file.string()));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}
}  // namespace

std::optional<fs::path> homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> xdgConfigDir() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x && fs::path(x).is_absolute()) return fs::path(x);
  auto home = homeDir();
  if (!home) return std::nullopt;
  return *home / ".config";
}

Result<> makeDirs(const fs::path& dir, unsigned mode) {
  if (dir.empty()) return fail("no folder given");
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::path parent = dir.parent_path();
  // The recursion ends at an existing folder, at the first part of a relative path (empty parent)
  // or at the root, which is its own parent.
  if (!parent.empty() && parent != dir) {
    if (auto made = makeDirs(parent, mode); !made) return made;
  }
  // EEXIST passes because another process may have made the folder since the first check; the
  // check below then tells a folder from a plain file.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return fail(errnoText("mkdir " + dir.string()));
  if (!fs::is_directory(dir, ec)) return fail("mkdir " + dir.string() + ": not a directory");
  return {};
}

Result<> writeFileAtomic(const fs::path& target, std::string_view bytes) {
  fs::path tmp = target;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errnoText("open " + tmp.string()));
  Result<> written = writeAll(fd, bytes, tmp);
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (written && ::fsync(fd) != 0) written = fail(errnoText("sync " + tmp.string()));
  // close runs even after a failed write, to release the descriptor; the first failure is the one
  // reported.
  if (::close(fd) != 0 && written) written = fail(errnoText("close " + tmp.string()));
  if (!written) return written;
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errnoText("rename " + tmp.string()));
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<> writeFile(const fs::path& file, std::string_view bytes, unsigned mode) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(errnoText("open " + file.string()));
  Result<> written = writeAll(fd, bytes, file);
  if (::close(fd) != 0 && written) written = fail(errnoText("close " + file.string()));
  return written;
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
  if (!f) ::close(fd);
  return f;
}

std::optional<fs::path> executablePath() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::nullopt;
  // readlink adds no ending NUL, so the returned count sets the length.
  return fs::path(std::string(buf.data(), static_cast<std::size_t>(n)));
}

}  // namespace orv::os
