#pragma once
// Apple Shortcuts through their command-line tool: running one by name,
// listing them, and opening the Shortcuts app to make or change one.
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/timed_cache.hpp"
#include "os/result.hpp"
#include "platform/platform.hpp"

namespace orv {

struct ShortcutInfo {
  std::string name, folder;
};

namespace json {
template <>
struct Fields<ShortcutInfo> {
  static constexpr auto list =
      std::make_tuple(field("name", &ShortcutInfo::name), field("folder", &ShortcutInfo::folder, true));
};
}  // namespace json

// The command-line tool: where it is (absent on computers without Shortcuts)
// and how long one run may take.
struct ShortcutsTool {
  std::string path = "/usr/bin/shortcuts";
  std::chrono::milliseconds runLimit{30000};
};

// What one run of a Shortcut gave: its output (also of a failed run, as far
// as it got) and how it ended.
struct ShortcutRun {
  std::string output;
  Result<> outcome;
};

class Shortcuts {
 public:
  Shortcuts(Platform& platform, const Clock& clock, ShortcutsTool tool = {})
      : platform_(platform), tool_(std::move(tool)), list_(clock, std::chrono::seconds(20)) {}

  // Runs the Shortcut with the input (empty for none). At most three run at
  // once, one per name.
  ShortcutRun run(const std::string& name, const std::string& input);

  // Every Shortcut with its folder, in the tool's order; kept for 20 seconds
  // unless a fresh list is asked for.
  std::vector<ShortcutInfo> list(bool fresh);

  // Whether the Shortcuts tool exists on this computer.
  bool supported() const;

  // Opens the Shortcuts app on a new Shortcut of that name, or on an existing one.
  Result<> openCreate(const std::string& name);
  Result<> openEdit(const std::string& name);

 private:
  std::mutex& lockFor(const std::string& name);
  std::vector<std::string> runListing(const std::vector<std::string>& args);

  Platform& platform_;
  const ShortcutsTool tool_;
  std::mutex namesMu_;
  std::map<std::string, std::unique_ptr<std::mutex>> nameLocks_;  // one per name, kept while the object lives
  std::counting_semaphore<3> runSlots_{3};
  TimedCache<std::vector<ShortcutInfo>> list_;
};

}  // namespace orv
