/*
 * Stands in for a desktop: actions such as key presses are written down instead of carried out,
 * and questions are answered from testbed.json first, then from the object's public members. The
 * file is consulted anew for each such answer, through testbedText and testbedFrom, so a running
 * program follows edits to it. The log of calls and the file's cached text have separate mutexes.
 * The tray half is a handshake on one condition variable between a task waiting for clicks and a
 * test that delivers them, and stopping the tray releases both sides.
 */
#include "platform/fake/fake_platform.hpp"

#include <boost/json.hpp>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "core/json.hpp"
#include "core/png.hpp"
#include "core/tasks.hpp"
#include "platform/login_files.hpp"
#include "os/files.hpp"

namespace orv {

namespace fs = std::filesystem;

namespace {

// What "testbed.json" may set; absent members keep the fake's own answers.
struct TestbedFront {
  std::string name, id;
};
struct Testbed {
  std::optional<TestbedFront> front;
  std::optional<std::int64_t> battery;
  std::optional<double> cpu;
  std::optional<List<AppInfo>> apps;
  std::optional<List<AppInfo>> defaultApps;
  std::optional<bool> inputAllowed;
  std::optional<bool> inputConsent;
  std::optional<std::string> inputLimit;
  std::optional<std::string> frontLimit;
  std::optional<std::string> clipboard;
  std::optional<boost::json::value> choose;
  std::optional<bool> icon;
  std::optional<std::string> loginDir;
};

// A 1 by 1 PNG, the icon of every existing path when icons are on.
const std::string& tinyPNG() {
  // Encoded once, at the first use, from the four bytes of its single pixel; the returned
  // reference stays valid while the program runs.
  static const std::string png = encodePNG({0x3b, 0x6f, 0xb0, 0xff}, 1, 1).value();
  return png;
}

}  // namespace

namespace json {
template <>
struct Fields<TestbedFront> {
  static constexpr auto list = std::make_tuple(field("name", &TestbedFront::name), field("id", &TestbedFront::id));
};
template <>
struct Fields<Testbed> {
  static constexpr auto list = std::make_tuple(
      field("front", &Testbed::front), field("battery", &Testbed::battery), field("cpu", &Testbed::cpu),
      field("apps", &Testbed::apps), field("defaultApps", &Testbed::defaultApps),
      field("inputAllowed", &Testbed::inputAllowed), field("inputConsent", &Testbed::inputConsent),
      field("inputLimit", &Testbed::inputLimit), field("frontLimit", &Testbed::frontLimit),
      field("clipboard", &Testbed::clipboard), field("choose", &Testbed::choose), field("icon", &Testbed::icon),
      field("loginDir", &Testbed::loginDir));
};
}  // namespace json

namespace {
constexpr auto kClockStep = std::chrono::milliseconds(100);  // longer than a file time's step on ext4, XFS, Btrfs or tmpfs

Testbed testbedFrom(const std::string& text) {
  // With empty text every member stays unset, so each caller's value_or falls back to the fake's
  // own answer.
  Testbed t;
  if (!text.empty()) json::decodeLoosely(text, t);
  return t;
}

std::string callLine(boost::json::object o) { return json::compact(boost::json::value(std::move(o))); }
}  // namespace

// ---- tray

Result<> FakeTray::setIcon(const TrayIcon& shown) {
  std::lock_guard lock(mu);
  icon = shown;
  return {};
}
void FakeTray::setTooltip(const std::string& text) {
  std::lock_guard lock(mu);
  tooltip = text;
}
int FakeTray::addItem(const TrayItem& item) {
  std::lock_guard lock(mu);
  items.push_back(item);
  // The index is the item's position, 0 for the first, and is what setChecked expects.
  return static_cast<int>(items.size()) - 1;
}
void FakeTray::setChecked(int index, bool checked) {
  std::lock_guard lock(mu);
  // An index outside the list throws std::out_of_range; a negative one does too, since the cast
  // makes it huge.
  items.at(static_cast<std::size_t>(index)).checked = checked;
}
int FakeTray::waitClick() {
  std::unique_lock lock(mu);
  waiting_ = true;
  // Wakes waitIdle, which shares this condition variable and may be waiting for waiting_ to become
  // true.
  cv_.notify_all();
  cv_.wait(lock, [&] { return clicked_ >= 0 || stopped; });
  waiting_ = false;
  // A stop wins over a click that was delivered but not yet taken.
  if (stopped) return -1;
  int c = clicked_;
  // The click is used up here; left in place, the next call would return it again.
  clicked_ = -1;
  return c;
}
void FakeTray::stop() {
  std::lock_guard lock(mu);
  stopped = true;
  cv_.notify_all();
}
bool FakeTray::click(int index) {
  std::lock_guard lock(mu);
  if (!waiting_ || clicked_ >= 0) return false;
  clicked_ = index;
  // Cleared here rather than left to the waiter, which may wake later. Until waitClick is entered
  // again, a second click is refused and waitIdle keeps waiting, so click(2) followed by waitIdle
  // returns once the task has come back for more, or the tray has stopped.
  waiting_ = false;
  cv_.notify_all();
  return true;
}
void FakeTray::waitIdle() {
  std::unique_lock lock(mu);
  cv_.wait(lock, [&] { return (waiting_ && clicked_ < 0) || stopped; });
}
void FakeTray::waitStopped() {
  std::unique_lock lock(mu);
  cv_.wait(lock, [&] { return stopped; });
}

// ---- platform

void FakePlatform::record(const std::string& line) {
  std::lock_guard lock(mu_);
  calls_.push_back(line);
  // Calls made before the data folder is known stay in memory only. A failed open is tried again
  // at the next call, and once open the file is kept, even if another folder is set later.
  if (!callsFile_ && !dir_.empty()) callsFile_.reset(os::openAppend(fs::path(dir_) / "platform-calls.jsonl"));
  if (callsFile_) {
    std::fputs(line.c_str(), callsFile_.get());
    std::fputc('\n', callsFile_.get());
    std::fflush(callsFile_.get());  // whoever reads the file after the call sees it
  }
}

// The file is read again only when it may have changed: its stamp differs,
// or it was written so shortly before the last reading that a second write
// within the same clock step would have left the stamp as it was.
std::string FakePlatform::testbedText() {
  if (dir_.empty()) return "";
  const fs::path file = fs::path(dir_) / "testbed.json";
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return "";
  // The stamp is taken before the text is read: a write in between pairs the new text with the old
  // stamp, and the next call then sees a difference and reads again. The initial stamp's size of
  // -1 matches no real file, so the first call always reads.
  const FileStamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  const auto written = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(stamp.seconds) + std::chrono::nanoseconds(stamp.nanoseconds)));
  std::lock_guard lock(testbedMu_);
  // For a file written at 10.00 s and read at 10.05 s, 10.10 is not before 10.05, so the next call
  // reads again. After a reading at 10.20 s the text is reused until the stamp changes.
  if (stamp != testbedStamp_ || written + kClockStep >= testbedReadAt_) {
    testbedReadAt_ = std::chrono::system_clock::now();
    testbedText_ = os::readFile(file).value_or("");
    testbedStamp_ = stamp;
  }
  return testbedText_;
}

std::vector<std::string> FakePlatform::calls() {
  std::lock_guard lock(mu_);
  return calls_;
}

void FakePlatform::clearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

void FakePlatform::useDataFolder(const std::string& dir) {
  std::lock_guard lock(mu_);
  dir_ = dir;
}

std::string FakePlatform::systemWord() { return "linux"; }

bool FakePlatform::inputAllowed(bool prompt) {
  record(callLine({{"call", "inputAllowed"}, {"prompt", prompt}}));
  auto t = testbedFrom(testbedText());
  return t.inputAllowed.value_or(allowInput);
}

std::string FakePlatform::inputRefusedSentence() { return "input is not allowed on this test desktop"; }

bool FakePlatform::inputNeedsConsent() { return testbedFrom(testbedText()).inputConsent.value_or(needsConsent); }

std::string FakePlatform::inputLimit() { return testbedFrom(testbedText()).inputLimit.value_or(inputLimitText); }

// Nothing is pressed: the recorded line is the whole effect, and the call always succeeds. The
// media key and the three open calls work the same way.
Result<> FakePlatform::postKey(int code, std::uint64_t flags) {
  record(callLine({{"call", "postKey"}, {"code", code}, {"flags", flags}}));
  return {};
}

Result<> FakePlatform::postMedia(int code) {
  record(callLine({{"call", "postMedia"}, {"code", code}}));
  return {};
}

std::string FakePlatform::clipboardText() {
  record(callLine({{"call", "clipboardText"}}));
  // Taken only after record has returned: record locks the same mutex, which is not recursive, so
  // locking first would deadlock.
  std::lock_guard lock(mu_);
  return clipboard;
}

Result<> FakePlatform::setClipboardText(const std::string& text) {
  record(callLine({{"call", "setClipboardText"}, {"text", text}}));
  std::lock_guard lock(mu_);
  clipboard = text;
  return {};
}

Result<> FakePlatform::openAppPath(const std::string& path) {
  record(callLine({{"call", "openAppPath"}, {"path", path}}));
  return {};
}

Result<> FakePlatform::openAppID(const std::string& id) {
  record(callLine({{"call", "openAppID"}, {"id", id}}));
  return {};
}

Result<> FakePlatform::openWithDefault(const std::string& target) {
  record(callLine({{"call", "openWithDefault"}, {"target", target}}));
  return {};
}

FrontApp FakePlatform::frontApp() {
  auto t = testbedFrom(testbedText());
  if (t.front) return {t.front->name, t.front->id};
  return front;
}

std::string FakePlatform::frontAppLimit() { return testbedFrom(testbedText()).frontLimit.value_or(frontLimitText); }

std::string FakePlatform::iconPNG(const std::string& path, int size) {
  record(callLine({{"call", "iconPNG"}, {"path", path}, {"size", size}}));
  // With the error code, a path that cannot be examined counts as missing instead of throwing.
  std::error_code ec;
  if (!fs::exists(path, ec)) return "";
  auto t = testbedFrom(testbedText());
  // A set "icon" decides alone: true gives the tiny PNG and false gives nothing. Only when it is
  // absent are the member's bytes used.
  if (t.icon) return *t.icon ? tinyPNG() : "";
  return icon;
}

std::vector<AppInfo> FakePlatform::installedApps() {
  auto t = testbedFrom(testbedText());
  if (t.apps) return std::vector<AppInfo>(t.apps->begin(), t.apps->end());
  return apps;
}

std::vector<AppInfo> FakePlatform::defaultApps() {
  auto t = testbedFrom(testbedText());
  if (t.defaultApps) return std::vector<AppInfo>(t.defaultApps->begin(), t.defaultApps->end());
  return defaults;
}

Result<std::string> FakePlatform::choosePath(bool folder) {
  record(callLine({{"call", "choosePath"}, {"folder", folder}}));
  auto t = testbedFrom(testbedText());
  std::optional<std::string> pick = chosen;
  // A string in "choose" is the picked path and any other value held there cancels; when it is
  // unset, the member chosen decides.
  if (t.choose) pick = t.choose->is_string() ? std::optional<std::string>(std::string(t.choose->get_string())) : std::nullopt;
  if (!pick) return fail("cancelled");
  return *pick;
}

int FakePlatform::batteryPercent() {
  record(callLine({{"call", "batteryPercent"}}));
  auto t = testbedFrom(testbedText());
  return static_cast<int>(t.battery.value_or(battery));
}

std::optional<double> FakePlatform::cpuLoad(std::chrono::milliseconds interval, std::stop_token stop) {
  // The file is read after the wait, so a load changed during the interval is the one returned.
  if (!waitFor(stop, interval)) return std::nullopt;
  auto t = testbedFrom(testbedText());
  return t.cpu.value_or(cpu);
}

std::string FakePlatform::userConfigDir() {
  // This answer is not faked: it comes from os::xdgConfigDir, with a failure turned into an empty
  // text.
  auto config = os::xdgConfigDir();
  return config ? config->string() : "";
}

std::string FakePlatform::loginItemPath() {
  auto t = testbedFrom(testbedText());
  std::string dir = t.loginDir.value_or(loginDir);
  // An empty folder, even one set in testbed.json, falls back to the data folder: "/tmp/d" gives
  // "/tmp/d/autostart". With no data folder either, the path is empty.
  if (dir.empty()) dir = dir_.empty() ? "" : (fs::path(dir_) / "autostart").string();
  if (dir.empty()) return "";
  return (fs::path(dir) / "com.halcyra.orvane.desktop").string();
}

std::string FakePlatform::loginItemContent(const std::string& programPath) {
  return autostartDesktopEntry(programPath);
}

std::string FakePlatform::loginItemProgram(const std::string& content) { return autostartProgramPath(content); }

bool FakePlatform::runTray(std::function<void(Tray&)> onReady, Log&) {
  record(callLine({{"call", "runTray"}}));
  // Without a tray onReady is never called.
  if (!tray) return false;
  // onReady gets its own thread because this one blocks until the tray is stopped. The jthread
  // joins when the function returns, so onReady has finished by then and its references stay
  // valid; an onReady that never ends would keep runTray from returning.
  std::jthread ready([&] { onReady(*tray); });
  tray->waitStopped();
  return true;
}

std::unique_ptr<Platform> makePlatform() { return std::make_unique<FakePlatform>(); }

}  // namespace orv
