#pragma once
// The Linux desktop backend's facilities, one file each; platform_linux.cpp
// puts them behind the platform boundary.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/linux/desktop_files.hpp"
#include "platform/platform.hpp"

namespace orv::linux_backend {

// How the backend's input behaves; tests shorten the wait.
struct InputOptions {
  // How long a press waits for the desktop's answer when it asks the user.
  std::chrono::milliseconds answerLimit{std::chrono::seconds(60)};
};
// The Linux platform with these input options (makePlatform uses the defaults).
std::unique_ptr<Platform> makeLinuxPlatform(const InputOptions& options);

// What a macOS key press is here (keysyms.cpp).
// The X keysym a macOS virtual key code is pressed as; none for unknown codes.
std::optional<unsigned long> keysymForMacKey(int macCode);
// The X keysym of a macOS media key code; none for unknown codes.
std::optional<unsigned long> keysymForMacMedia(int macMediaCode);
// A key and the modifier keys held around it, in the order they are pressed.
struct KeyChord {
  unsigned long keysym = 0;
  std::vector<unsigned long> modifiers;
};
// The chord a macOS key code and flags are pressed as; none for unknown codes.
std::optional<KeyChord> chordForMacKey(int macCode, std::uint64_t macFlags);
// The Linux input code of a key whose keysym the usual keyboard layouts lack
// (F13 to F20); none for the others.
std::optional<int> inputCodeForKeysym(unsigned long keysym);

// Input through XTest on the X display (input.cpp).
bool displayAvailable();
void postKey(int macCode, std::uint64_t macFlags);
void postMedia(int macMediaCode);

// The clipboard (clipboard.cpp): through xclip where an X display is open
// (in a Wayland session, its X server bridges both clipboards), else through
// wl-copy and wl-paste.
std::string clipboardText();
Result<> setClipboardText(const std::string& text);

// Opening through xdg-open and gio (open.cpp).
Result<> openAppPath(const std::string& path);
Result<> openAppID(const std::string& id);
Result<> openWithDefault(const std::string& target);

// Apps (apps.cpp): the front window's app, .desktop files, icons, chooser.
// The front app is matched against the installed apps (.desktop files) that
// installed() gives; it is asked only when a window is in front.
FrontApp frontApp(const std::function<std::vector<DesktopEntry>()>& installed);
std::vector<AppInfo> installedApps();
std::string iconPNG(const std::string& path, int size);
Result<std::string> choosePath(bool folder);
// The desktop's default web browser, mail, calendar, text editor and file
// manager, in this order; an empty path where none is found. A role without a
// default takes the first of the installed apps (installed()) in its menu
// category (default_apps.cpp).
std::vector<AppInfo> defaultApps(const std::function<std::vector<DesktopEntry>()>& installed);

// Statistics from /proc and /sys (stats.cpp).
int batteryPercent();
// The first battery of the computer in a power-supply folder laid out like /sys/class/power_supply.
int batteryPercentIn(const std::string& folder);
std::optional<double> cpuLoad(std::chrono::milliseconds interval, std::stop_token stop);

// The tray on the GTK main loop (tray.cpp).
bool runTray(std::function<void(Tray&)> onReady, Log& log);
// Sends GLib's messages to the log instead of the terminal while it lives
// (tray_host.cpp); the tray libraries' own complaints are left out, since
// reportTrayHost says what they mean.
class GlibMessagesToLog {
 public:
  explicit GlibMessagesToLog(Log& log);
  ~GlibMessagesToLog();
  GlibMessagesToLog(const GlibMessagesToLog&) = delete;
  GlibMessagesToLog& operator=(const GlibMessagesToLog&) = delete;
};
// Logs once when the tray icon cannot be shown: no session bus, or no tray host on it.
void reportTrayHost(Log& log);
// Runs work on the GTK main loop's thread and waits for it; runs it directly
// when no GTK loop runs.
void onGtkThread(const std::function<void()>& work);

}  // namespace orv::linux_backend
