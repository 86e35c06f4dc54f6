#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/clock.hpp"
#include "core/timed_cache.hpp"
#include "os/files.hpp"
#include "platform/linux/backend.hpp"
#include "platform/linux/desktop_files.hpp"
#include "platform/linux/portal_input.hpp"
#include "platform/login_files.hpp"

namespace orv {

namespace lb = linux_backend;

namespace {

// A Wayland session, where XTest reaches only the X11 apps (through XWayland).
bool waylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return (type && std::string(type) == "wayland") || (display && *display);
}

class LinuxPlatform final : public Platform {
 public:
  explicit LinuxPlatform(const lb::InputOptions& options) : options_(options), wayland_(waylandSession()) {}

  std::string systemWord() override { return "linux"; }

  // In a Wayland session, input goes through the desktop's portal when it
  // offers a keyboard, else through XTest as on X11, with the limit stated.
  void prepareInput(Log& log, ConsentTokenStore& tokens) override {
    if (!wayland_ || prober_.joinable()) return;
    std::lock_guard lock(choiceMu_);
    choice_ = Choice::probing;
    prober_ = std::jthread([this, &log, &tokens] { choose(log, tokens); });
  }

  bool inputAllowed(bool prompt) override {
    if (prompt) {
      if (lb::PortalInput* portal = portalInput()) return portal->start();
      return lb::displayAvailable();
    }
    // Asked for pages too: never waits for the portal's first answer.
    std::unique_lock lock(choiceMu_);
    if (choice_ == Choice::probing) return false;
    lb::PortalInput* portal = portal_.get();
    lock.unlock();
    return portal ? portal->started() : lb::displayAvailable();
  }
  std::string inputRefusedSentence() override {
    if (lb::PortalInput* portal = portalInput()) return portal->refusedSentence();
    if (wayland_)
      return "key presses cannot be sent in this Wayland session: the desktop has no remote-desktop portal and "
             "no X11 display";
    return "no desktop session is found: Orvane can only press keys while you are logged in to the desktop";
  }
  bool inputNeedsConsent() override {
    std::lock_guard lock(choiceMu_);
    return choice_ == Choice::portal;
  }
  std::string inputLimit() override {
    std::lock_guard lock(choiceMu_);
    return choice_ == Choice::xtestOnly ? "Key presses reach only X11 apps in this session" : "";
  }
  Result<> postKey(int code, std::uint64_t flags) override {
    if (lb::PortalInput* portal = portalInput()) {
      auto chord = lb::chordForMacKey(code, flags);
      return chord ? portal->press(*chord) : Result<>();
    }
    lb::postKey(code, flags);
    return {};
  }
  Result<> postMedia(int code) override {
    if (lb::PortalInput* portal = portalInput()) {
      auto sym = lb::keysymForMacMedia(code);
      return sym ? portal->press({*sym, {}}) : Result<>();
    }
    lb::postMedia(code);
    return {};
  }

  std::string clipboardText() override { return lb::clipboardText(); }
  Result<> setClipboardText(const std::string& text) override { return lb::setClipboardText(text); }

  Result<> openAppPath(const std::string& path) override { return lb::openAppPath(path); }
  Result<> openAppID(const std::string& id) override { return lb::openAppID(id); }
  Result<> openWithDefault(const std::string& target) override { return lb::openWithDefault(target); }

  // No general Wayland interface tells which app is in front; XWayland knows
  // only its own windows, which would make profiles follow some apps only.
  FrontApp frontApp() override {
    if (wayland_) return {};
    return lb::frontApp([this] { return desktopEntries_.get(lb::desktopEntries); });
  }
  std::string frontAppLimit() override {
    if (!wayland_) return "";
    return "In a Wayland session the desktop does not tell Orvane which app is in front, so profiles do not "
           "switch by themselves. They do in an X11 session.";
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
  enum class Choice { xtest, probing, portal, xtestOnly };

  // Runs once, on the prober thread.
  void choose(Log& log, ConsentTokenStore& tokens) {
    auto portal = lb::PortalInput::open(tokens, log, options_.answerLimit);
    if (!portal) log.write("key presses reach only X11 apps in this Wayland session:", portal.error());
    std::lock_guard lock(choiceMu_);
    if (portal) portal_ = std::move(*portal);
    choice_ = portal_ ? Choice::portal : Choice::xtestOnly;
    chosen_.notify_all();
  }

  // The portal's input once chosen, waiting while the portal is asked; none for XTest.
  lb::PortalInput* portalInput() {
    std::unique_lock lock(choiceMu_);
    chosen_.wait(lock, [&] { return choice_ != Choice::probing; });
    return portal_.get();
  }

  const lb::InputOptions options_;
  const bool wayland_;
  std::mutex choiceMu_;
  std::condition_variable chosen_;
  Choice choice_ = Choice::xtest;
  std::unique_ptr<lb::PortalInput> portal_;

  SystemClock clock_;
  // The installed apps the front window and the default apps are matched
  // against, read again at most once a minute.
  TimedCache<std::vector<lb::DesktopEntry>> desktopEntries_{clock_, std::chrono::minutes(1)};
  std::jthread prober_;  // last: it ends before the members it fills
};

}  // namespace

std::unique_ptr<Platform> linux_backend::makeLinuxPlatform(const InputOptions& options) {
  return std::make_unique<LinuxPlatform>(options);
}

std::unique_ptr<Platform> makePlatform() { return lb::makeLinuxPlatform({}); }

}  // namespace orv
