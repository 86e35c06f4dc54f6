#pragma once
// A recording fake of the platform, for tests and the orvane-testbed program.
// Every call is kept as one JSON line (and appended to "platform-calls.jsonl"
// in the data folder once it is known). Answers come from the members below,
// overridden by "testbed.json" in the data folder when that file exists:
//   {"front": {"name": "...", "id": "..."}, "battery": 80, "cpu": 12.5,
//    "apps": [{"name": "...", "path": "..."}], "defaultApps": [same, five],
//    "inputAllowed": true, "inputConsent": false, "inputLimit": "...", "frontLimit": "...",
//    "clipboard": "...", "choose": "/path" or null, "icon": true, "loginDir": "..."}
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace orv {

class FakeTray final : public Tray {
 public:
  Result<> setIcon(const TrayIcon& icon) override;
  void setTooltip(const std::string& text) override;
  int addItem(const TrayItem& item) override;
  void setChecked(int index, bool checked) override;
  int waitClick() override;
  void stop() override;

  // Delivers a click as the user would; dropped when nobody waits.
  bool click(int index);
  // Waits until the click task waits for a click again.
  void waitIdle();
  // Waits until the tray is stopped.
  void waitStopped();

  std::mutex mu;
  std::vector<TrayItem> items;
  TrayIcon icon;
  std::string tooltip;
  bool stopped = false;

 private:
  std::condition_variable cv_;
  bool waiting_ = false;
  int clicked_ = -1;
};

class FakePlatform final : public Platform {
 public:
  // Answers used when "testbed.json" does not say otherwise.
  FrontApp front;
  int battery = -1;
  double cpu = 0;
  std::vector<AppInfo> apps;
  std::vector<AppInfo> defaults;  // the starter's app keys
  bool allowInput = true;
  bool needsConsent = false;
  std::string inputLimitText;  // inputLimit()
  std::string frontLimitText;  // frontAppLimit()
  std::string clipboard;
  std::optional<std::string> chosen;  // none: the chooser is cancelled
  std::string icon;                   // PNG bytes given for any existing path
  std::string loginDir;               // folder of the login item file
  FakeTray* tray = nullptr;           // when set, runTray shows it until it stops

  // The calls made so far, one JSON object text each.
  std::vector<std::string> calls();
  void clearCalls();

  std::string systemWord() override;
  bool inputAllowed(bool prompt) override;
  std::string inputRefusedSentence() override;
  bool inputNeedsConsent() override;
  std::string inputLimit() override;
  Result<> postKey(int code, std::uint64_t flags) override;
  Result<> postMedia(int code) override;
  std::string clipboardText() override;
  Result<> setClipboardText(const std::string& text) override;
  Result<> openAppPath(const std::string& path) override;
  Result<> openAppID(const std::string& id) override;
  Result<> openWithDefault(const std::string& target) override;
  FrontApp frontApp() override;
  std::string frontAppLimit() override;
  std::string iconPNG(const std::string& path, int size) override;
  std::vector<AppInfo> installedApps() override;
  std::vector<AppInfo> defaultApps() override;
  Result<std::string> choosePath(bool folder) override;
  int batteryPercent() override;
  std::optional<double> cpuLoad(std::chrono::milliseconds interval, std::stop_token stop) override;
  std::string userConfigDir() override;
  std::string loginItemPath() override;
  std::string loginItemContent(const std::string& programPath) override;
  std::string loginItemProgram(const std::string& content) override;
  bool runTray(std::function<void(Tray&)> onReady, Log& log) override;
  void useDataFolder(const std::string& dir) override;

 private:
  // What tells one version of a file from another without reading it.
  struct FileStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = -1, seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
  };
  struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };

  void record(const std::string& line);
  // The text of "testbed.json"; empty when there is none.
  std::string testbedText();

  std::mutex mu_;
  std::vector<std::string> calls_;
  std::unique_ptr<std::FILE, CloseFile> callsFile_;  // "platform-calls.jsonl", opened at the first call
  std::string dir_;
  std::mutex testbedMu_;
  FileStamp testbedStamp_;
  std::chrono::system_clock::time_point testbedReadAt_;
  std::string testbedText_;
};

}  // namespace orv
