#pragma once
// What is known of every switch key and every live key the computer refreshes
// itself, and the rules that turn outside answers into on or off. The on/off
// part is kept in "switches.json" so keys show the right state after a restart.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/json.hpp"

namespace orv {

struct SwitchRecord {
  std::optional<bool> on;  // unknown until something was learned
  std::string text;        // what a live key shows, at most 24 characters
  std::string err;         // the sentence of the last failure
  bool busy = false;       // a press or single-key refresh is under way
  TimePoint at{};          // last successful press or finished refresh; zero when never
};

namespace json {
template <>
struct Fields<SwitchRecord> {
  static constexpr auto list =
      std::make_tuple(field("on", &SwitchRecord::on, true), field("text", &SwitchRecord::text, true),
                      field("err", &SwitchRecord::err, true), field("busy", &SwitchRecord::busy, true));
};
}  // namespace json

// The switch-state lock. May be taken while the state lock is held, never the reverse.
std::mutex& swLock();

// The record of a key id, created empty when missing. The caller holds swLock.
// The first call loads "switches.json".
SwitchRecord& swGet(const std::string& id);

// Writes the known on/off states to "switches.json". The caller holds swLock.
void swSave();

// A copy of the whole table, taken under swLock.
std::map<std::string, SwitchRecord> swSnapshot();

// Reads on or off from free text (a Shortcut's output, a sensor's state):
// a number is on above zero, else the last on or off word of the first line
// decides. Nothing when the text says neither.
std::optional<bool> parseState(const std::string& text);

// Whether a Home Assistant entity in this state counts as on.
bool haOn(const std::string& state);

// Empties the table and forgets that it was loaded (tests only).
void swResetForTest();

}  // namespace orv
