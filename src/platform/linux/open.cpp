#include <filesystem>

#include "platform/linux/backend.hpp"
#include "platform/process.hpp"

namespace orv::linux_backend {

namespace fs = std::filesystem;

Error openWithDefault(const std::string& target) {
  return startProcess({.program = "xdg-open", .args = {target}});
}

Error openAppPath(const std::string& path) {
  // A .desktop file is launched as the app it describes; a program file is
  // started; anything else (a folder, say) opens with its default handler.
  if (fs::path(path).extension() == ".desktop") return startProcess({.program = "gio", .args = {"launch", path}});
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (!ec && fs::is_regular_file(st) && (st.permissions() & fs::perms::owner_exec) != fs::perms::none)
    return startProcess({.program = path});
  return openWithDefault(path);
}

Error openAppID(const std::string& id) {
  std::string name = id;
  if (fs::path(name).extension() == ".desktop") name = fs::path(name).stem().string();
  return startProcess({.program = "gtk-launch", .args = {name}});
}

}  // namespace orv::linux_backend
