#include <filesystem>

#include "platform/linux/backend.hpp"
#include "platform/linux/desktop_files.hpp"
#include "os/process.hpp"

namespace orv::linux_backend {

namespace fs = std::filesystem;

Result<> openWithDefault(const std::string& target) {
  return os::startProcess({.program = "xdg-open", .args = {target}});
}

Result<> openAppPath(const std::string& path) {
  // A .desktop file is launched as the app it describes; a program file is
  // started; anything else (a folder, say) opens with its default handler.
  if (fs::path(path).extension() == ".desktop") return os::startProcess({.program = "gio", .args = {"launch", path}});
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (!ec && fs::is_regular_file(st) && (st.permissions() & fs::perms::owner_exec) != fs::perms::none)
    return os::startProcess({.program = path});
  return openWithDefault(path);
}

Result<> openAppID(const std::string& id) {
  // An identifier is a desktop file id; the app is launched from its file.
  const std::string file = findDesktopFile(id);
  if (file.empty()) return fail("app not found: " + id);
  return os::startProcess({.program = "gio", .args = {"launch", file}});
}

}  // namespace orv::linux_backend
