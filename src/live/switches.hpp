#pragma once
// What is known of every switch key and every live key the computer refreshes
// itself, and the rules that turn outside answers into on or off. The on/off
// part is kept in "switches.json" so keys show the right state after a restart.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/log.hpp"

namespace orv {

struct SwitchRecord {
  std::optional<bool> on;  // unknown until something was learned
  std::string text;        // what a live key shows, at most 24 characters
  std::string error;       // the sentence of the last failure
  bool busy = false;       // a press or single-key refresh is under way
  TimePoint updatedAt{};   // last successful press or finished refresh; zero when never
};

namespace json {
template <>
struct Fields<SwitchRecord> {
  static constexpr auto list =
      std::make_tuple(field("on", &SwitchRecord::on, true), field("text", &SwitchRecord::text, true),
                      field("err", &SwitchRecord::error, true), field("busy", &SwitchRecord::busy, true));
};
}  // namespace json

// The records by key id behind the switch-state lock. That lock may be taken
// while the state lock is held, never the reverse. The file is read at the
// first use of a record.
class SwitchTable {
 public:
  // The table kept in the file (normally "switches.json" in the data folder).
  SwitchTable(std::filesystem::path file, Log& log) : file_(std::move(file)), log_(log) {}

  // The records while the lock is held.
  class Locked {
   public:
    // The record of a key id, created empty when missing.
    SwitchRecord& record(const std::string& id);
    // Writes the known on/off states to the file. A failure is logged: the
    // table stays right and the next save writes it again.
    void save();

   private:
    friend class SwitchTable;
    explicit Locked(SwitchTable& table) : table_(table) {}
    SwitchTable& table_;
  };

  // Runs change(Locked&) with the lock held; gives what it gives.
  template <class Change>
  auto update(Change&& change) {
    std::lock_guard lock(mu_);
    Locked locked(*this);
    return std::forward<Change>(change)(locked);
  }

  // A copy of the whole table, without reading the file.
  std::map<std::string, SwitchRecord> snapshot() const;

 private:
  void load();

  const std::filesystem::path file_;
  Log& log_;
  mutable std::mutex mu_;
  std::map<std::string, SwitchRecord> records_;
  bool loaded_ = false;
};

// Reads on or off from free text (a Shortcut's output, a sensor's state):
// a number is on above zero, else the last on or off word of the first line
// decides. Nothing when the text says neither.
std::optional<bool> parseOnOff(const std::string& text);

// Whether a Home Assistant entity in this state counts as on.
bool homeAssistantIsOn(const std::string& state);

}  // namespace orv
