/*
 * Manages the file that starts the program at login: its existence is the whole on/off state, so
 * nothing is cached and each question goes to the disk. The platform object supplies the file's
 * path, its text and the program named in that text, while this code does the file work. An empty
 * path, meaning no known home folder, reads as off.
 */
#include "shell/login_item.hpp"

#include <optional>
#include <system_error>

#include "os/files.hpp"

namespace orv {

namespace fs = std::filesystem;

Result<std::string> LoginItem::programPath() const {
  auto exe = os::executablePath();
  if (!exe || exe->empty()) return fail("cannot find executable path");
  fs::path p = *exe;
  // A relative path is joined to the folder the process started in, since the current folder may
  // have changed; that one serves only when no start folder was given.
  if (p.is_relative()) {
    std::string s = p.string();
    if (s.rfind("./", 0) == 0) s = s.substr(2);
    fs::path base = startFolder_.empty() ? fs::current_path() : startFolder_;
    p = base / s;
  }
  std::error_code ec;
  // Needs the file to exist; on failure the unresolved path is used.
  fs::path resolved = fs::canonical(p, ec);
  return ec ? p.string() : resolved.string();
}

std::string LoginItem::path() const { return platform_.loginItemPath(); }

bool LoginItem::enabled() const {
  const std::string file = path();
  if (file.empty()) return false;
  std::error_code ec;
  // Looks at the link itself, so a dangling symlink still counts as on.
  return fs::symlink_status(file, ec).type() != fs::file_type::not_found && !ec;
}

Result<> LoginItem::set(bool on) {
  const std::string file = path();
  if (file.empty()) return fail("no home folder is known");
  if (!on) {
    std::error_code ec;
    fs::remove(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail("remove " + file + ": " + ec.message());
    return {};
  }
  auto exe = programPath();
  if (!exe) return exe;
  if (auto made = os::makeDirs(fs::path(file).parent_path(), 0755); !made) return made;
  if (auto written = os::writeFile(file, platform_.loginItemContent(*exe), 0644); !written) return written;
  std::error_code ec;  // an existing file keeps its old mode otherwise
  fs::permissions(file, fs::perms(0644), ec);
  if (ec) return fail("chmod " + file + ": " + ec.message());
  return {};
}

Result<std::string> LoginItem::followRunningProgram() {
  const std::string file = path();
  if (file.empty()) return std::string();
  const std::optional<std::string> content = os::readFile(file);
  if (!content) return std::string();  // off, or nothing this program can read
  // Only a program named by its full path can be known to be gone.
  const std::string named = platform_.loginItemProgram(*content);
  if (named.empty() || !fs::path(named).is_absolute()) return std::string();
  std::error_code ec;
  // A failed check proves nothing, so the item is then left as it is.
  if (fs::exists(named, ec) || ec) return std::string();
  if (auto written = set(true); !written) return fail(written.error());
  return named;
}

}  // namespace orv
