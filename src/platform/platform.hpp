#pragma once
// The platform boundary: everything the portable code needs of the desktop
// system, in the portable code's own terms. Key codes, flags and media codes
// are the macOS values; a backend translates them for its own system.
//
// Backends: platform/linux (X11 or the desktop's portal, GTK) for the real program, platform/fake (a
// recording fake) for tests and for the orvane-testbed program.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/log.hpp"
#include "os/result.hpp"

namespace orv {

// The app in front: its name as the user sees it and its identifier (a bundle
// identifier on macOS, a .desktop id on Linux); each empty when unknown.
struct FrontApp {
  std::string name;
  std::string id;
};

// An installed app, as listed for the editor.
struct AppInfo {
  std::string name;
  std::string path;
};

namespace json {
template <>
struct Fields<AppInfo> {
  static constexpr auto list = std::make_tuple(field("name", &AppInfo::name), field("path", &AppInfo::path));
};
}  // namespace json

// One entry of the tray menu.
struct TrayItem {
  std::string title;        // empty for a separator
  std::string tooltip;
  bool checkable = false;
  bool checked = false;
};

// The tray's icon, in the forms the systems take: each shows it in the colour
// that suits its own panel or menu bar.
struct TrayIcon {
  std::string name;  // the icon theme name of the symbolic icon
  std::string svg;   // that icon: one colour, which the panel replaces with its own
  std::string png;   // a template picture: its opaque parts tinted by the system
};

// The running tray, handed to the ready callback.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual Result<> setIcon(const TrayIcon& icon) = 0;
  virtual void setTooltip(const std::string& text) = 0;
  // Adds an item (or a separator when the title is empty); gives its index.
  virtual int addItem(const TrayItem& item) = 0;
  virtual void setChecked(int index, bool checked) = 0;
  // Waits for the next click and gives the clicked item's index; a click that
  // arrives while nobody waits is dropped. Gives -1 once the tray has stopped.
  virtual int waitClick() = 0;
  // Stops the tray's loop (once).
  virtual void stop() = 0;
};

// Where the desktop's consent token for input is kept between runs (it lets
// a desktop that remembers consent skip asking the user again). The token is
// a secret: it never reaches the log.
class ConsentTokenStore {
 public:
  virtual ~ConsentTokenStore() = default;
  // The token kept; empty when none.
  virtual std::string consentToken() = 0;
  // Keeps the token given (empty forgets the one kept).
  virtual void keepConsentToken(const std::string& token) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The system word reported to pages: "mac" or "linux".
  virtual std::string systemWord() = 0;

  // ---- input
  // Told once at start, once the log is open: where what the backend notes
  // about input goes, and where the desktop's consent token is kept. Both
  // outlive the platform's use of them.
  virtual void prepareInput(Log& log, ConsentTokenStore& tokens) {}
  // Whether input events may be sent; with prompt, the system may ask the
  // user, and may wait (bounded) for the answer.
  virtual bool inputAllowed(bool prompt) = 0;
  // The sentence given when input may not be sent.
  virtual std::string inputRefusedSentence() = 0;
  // Whether the user must allow input before it can be sent (the setup page
  // then offers to ask).
  virtual bool inputNeedsConsent() { return false; }
  // What keeps input from reaching every window in this session, as a
  // sentence for the setup page; empty when nothing does.
  virtual std::string inputLimit() { return ""; }
  // Posts one key press (down, then up) for a macOS virtual key code and
  // flags; a failure when the desktop no longer takes input.
  virtual Result<> postKey(int code, std::uint64_t flags) = 0;
  // Posts one media key press for a macOS media key code.
  virtual Result<> postMedia(int code) = 0;

  // ---- clipboard
  // The clipboard's text; empty when it holds none or cannot be read.
  virtual std::string clipboardText() = 0;
  virtual Result<> setClipboardText(const std::string& text) = 0;

  // ---- opening (started, not awaited; only a failure to start is reported)
  // An app given by the path of its bundle / .desktop file.
  virtual Result<> openAppPath(const std::string& path) = 0;
  // An app given by its identifier.
  virtual Result<> openAppID(const std::string& id) = 0;
  // A file, folder or address with its default handler.
  virtual Result<> openWithDefault(const std::string& target) = 0;

  // ---- apps
  // The app in front; empty when unknown.
  virtual FrontApp frontApp() = 0;
  // Why the app in front cannot be known in this session, as a sentence for
  // the editor; empty when it can.
  virtual std::string frontAppLimit() { return ""; }
  // The icon of a path as PNG bytes, size by size pixels; empty when none.
  virtual std::string iconPNG(const std::string& path, int size) = 0;
  // Installed apps, unsorted.
  virtual std::vector<AppInfo> installedApps() = 0;
  // The apps that take the starter layout's five app keys on this system, in
  // key order: web browser, mail, calendar, notes (text editor), files. An
  // empty path leaves that key as it is; an empty list leaves all five.
  virtual std::vector<AppInfo> defaultApps() = 0;
  // Shows a file or folder chooser and waits for the user; the chosen path as
  // the system gives it, or a failure when cancelled or failed.
  virtual Result<std::string> choosePath(bool folder) = 0;

  // ---- statistics
  // Battery charge 0 to 100, or -1 when there is no battery or no reading.
  virtual int batteryPercent() = 0;
  // Busy share of all processors together over the interval, in percent;
  // blocks for the interval. Empty when it cannot be measured, or when a stop
  // is requested meanwhile (then at once).
  virtual std::optional<double> cpuLoad(std::chrono::milliseconds interval, std::stop_token stop) = 0;

  // ---- folders
  // The user's configuration folder (macOS: ~/Library/Application Support;
  // Linux: $XDG_CONFIG_HOME or ~/.config); empty when none is known.
  virtual std::string userConfigDir() = 0;

  // ---- login item
  // The file that makes the program start at login (empty when no home folder
  // is known), and its content for the given program path.
  virtual std::string loginItemPath() = 0;
  virtual std::string loginItemContent(const std::string& programPath) = 0;
  // The program path such content starts; empty when it names none this way.
  virtual std::string loginItemProgram(const std::string& content) = 0;

  // ---- tray
  // Runs the tray's loop on the calling (main) thread. onReady is called on a
  // background thread once the tray exists. Returns false at once when no
  // tray can be shown (no display); otherwise returns when the tray stops.
  // While it runs, what the system says about the tray goes to the log.
  virtual bool runTray(std::function<void(Tray&)> onReady, Log& log) = 0;

  // Told once at start which data folder the program uses.
  virtual void useDataFolder(const std::string& dir) {}
};

// Made by the backend linked into the program.
std::unique_ptr<Platform> makePlatform();

}  // namespace orv
