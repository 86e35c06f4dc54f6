#include "shell/login_item.hpp"

#include <filesystem>
#include <system_error>

#include "platform/platform.hpp"
#include "os/files.hpp"

namespace orv {

namespace fs = std::filesystem;

namespace {
fs::path& startFolder() {
  static fs::path dir;
  return dir;
}

Result<std::string> programPath() {
  auto exe = os::executablePath();
  if (!exe || exe->empty()) return {{}, "cannot find executable path"};
  fs::path p = *exe;
  if (p.is_relative()) {
    std::string s = p.string();
    if (s.rfind("./", 0) == 0) s = s.substr(2);
    fs::path base = startFolder().empty() ? fs::current_path() : startFolder();
    p = base / s;
  }
  std::error_code ec;
  fs::path resolved = fs::canonical(p, ec);
  return {ec ? p.string() : resolved.string(), {}};
}
}  // namespace

void noteStartFolder() {
  std::error_code ec;
  startFolder() = fs::current_path(ec);
}

std::string agentPath() { return platform().loginItemPath(); }

bool loginItemEnabled() {
  const std::string path = agentPath();
  if (path.empty()) return false;
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

Error setLoginItem(bool on) {
  const std::string path = agentPath();
  if (path.empty()) return "no home folder is known";
  if (!on) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return "remove " + path + ": " + ec.message();
    return {};
  }
  auto exe = programPath();
  if (exe.err) return exe.err;
  (void)os::makeDirs(fs::path(path).parent_path(), 0755);
  if (auto e = os::writeFile(path, platform().loginItemContent(exe.value), 0644)) return e;
  std::error_code ec;  // an existing file keeps its old mode otherwise
  fs::permissions(path, fs::perms(0644), ec);
  return {};
}

}  // namespace orv
