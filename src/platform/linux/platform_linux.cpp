#include <cstdlib>
#include <filesystem>

#include "core/clock.hpp"
#include "core/timed_cache.hpp"
#include "os/files.hpp"
#include "platform/linux/backend.hpp"
#include "platform/linux/desktop_files.hpp"
#include "platform/login_files.hpp"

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
  Result<> setClipboardText(const std::string& text) override { return lb::setClipboardText(text); }

  Result<> openAppPath(const std::string& path) override { return lb::openAppPath(path); }
  Result<> openAppID(const std::string& id) override { return lb::openAppID(id); }
  Result<> openWithDefault(const std::string& target) override { return lb::openWithDefault(target); }

  FrontApp frontApp() override {
    return lb::frontApp([this] { return desktopEntries_.get(lb::desktopEntries); });
  }
  std::string iconPNG(const std::string& path, int size) override { return lb::iconPNG(path, size); }
  std::vector<AppInfo> installedApps() override { return lb::installedApps(); }
  std::vector<AppInfo> defaultApps() override {
    return lb::defaultApps([this] { return desktopEntries_.get(lb::desktopEntries); });
  }
  Result<std::string> choosePath(bool folder) override { return lb::choosePath(folder); }

  int batteryPercent() override { return lb::batteryPercent(); }
  std::optional<double> cpuLoad(std::chrono::milliseconds interval, std::stop_token stop) override {
    return lb::cpuLoad(interval, stop);
  }

  std::string userConfigDir() override {
    auto config = os::xdgConfigDir();
    return config ? config->string() : "";
  }

  std::string loginItemPath() override {
    auto config = os::xdgConfigDir();
    if (!config) return "";
    return (*config / "autostart" / "com.halcyra.orvane.desktop").string();
  }
  std::string loginItemContent(const std::string& programPath) override {
    return autostartDesktopEntry(programPath);
  }
  std::string loginItemProgram(const std::string& content) override { return autostartProgramPath(content); }

  bool runTray(std::function<void(Tray&)> onReady, Log& log) override {
    return lb::runTray(std::move(onReady), log);
  }

 private:
  SystemClock clock_;
  // The installed apps the front window and the default apps are matched
  // against, read again at most once a minute.
  TimedCache<std::vector<lb::DesktopEntry>> desktopEntries_{clock_, std::chrono::minutes(1)};
};

}  // namespace

std::unique_ptr<Platform> makePlatform() { return std::make_unique<LinuxPlatform>(); }

}  // namespace orv
