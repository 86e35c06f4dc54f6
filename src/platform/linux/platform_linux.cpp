#include <cstdlib>
#include <filesystem>

#include "platform/linux/backend.hpp"
#include "platform/login_files.hpp"
#include "platform/system.hpp"

namespace orv {

namespace lb = linux_backend;

namespace {

class LinuxPlatform final : public Platform {
 public:
  std::string systemWord() override { return "linux"; }

  bool inputAllowed(bool) override { return lb::displayAvailable(); }
  std::string inputRefusedSentence() override {
    return "no desktop session is found: Orvane can only press keys while you are logged in to the desktop";
  }
  void postKey(int code, std::uint64_t flags) override { lb::postKey(code, flags); }
  void postMedia(int code) override { lb::postMedia(code); }

  std::string clipboardText() override { return lb::clipboardText(); }
  Error setClipboardText(const std::string& text) override { return lb::setClipboardText(text); }

  Error openAppPath(const std::string& path) override { return lb::openAppPath(path); }
  Error openAppID(const std::string& id) override { return lb::openAppID(id); }
  Error openWithDefault(const std::string& target) override { return lb::openWithDefault(target); }

  FrontApp frontApp() override { return lb::frontApp(); }
  std::string iconPNG(const std::string& path, int size) override { return lb::iconPNG(path, size); }
  std::vector<AppInfo> installedApps() override { return lb::installedApps(); }
  std::vector<AppInfo> defaultApps() override { return lb::defaultApps(); }
  Result<std::string> choosePath(bool folder) override { return lb::choosePath(folder); }

  int batteryPercent() override { return lb::batteryPercent(); }
  std::optional<double> cpuLoad(std::chrono::milliseconds interval) override { return lb::cpuLoad(interval); }

  std::string loginItemPath() override {
    auto config = sys::userConfigDir();
    if (!config) return "";
    return (*config / "autostart" / "com.halcyra.orvane.desktop").string();
  }
  std::string loginItemContent(const std::string& programPath) override {
    return autostartDesktopEntry(programPath);
  }

  bool runTray(std::function<void(Tray&)> onReady) override { return lb::runTray(std::move(onReady)); }
};

}  // namespace

std::unique_ptr<Platform> makePlatform() { return std::make_unique<LinuxPlatform>(); }

}  // namespace orv
