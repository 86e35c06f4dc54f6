#pragma once
// Keeps the records of live keys (a Shortcut's output, a Home Assistant
// reading) and of switch keys up to date: a loop looks at every key every five
// seconds and refreshes the ones that are due; a press of a live key refreshes
// it at once.
#include <cstdint>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/deck.hpp"
#include "core/tasks.hpp"
#include "live/live_services.hpp"

namespace orv {

// Live "ha" keys and Home Assistant or Hue switches, refreshed in batches.
bool isSmartKey(const Key& k);

class LiveRefresh {
 public:
  explicit LiveRefresh(const LiveServices& services) : s_(services) {}

  // Seconds between background refreshes of the key; 0 when the loop leaves it alone.
  std::int64_t intervalOf(const Key& k) const;

  // The loop: a pass every five seconds until a stop is requested.
  void runLoop(std::stop_token stop);

  // One pass of the loop: refreshes every due key. Shortcut keys are refreshed
  // on threads of their own (not awaited); smart keys in one batch before it returns.
  void runPass();

  // Refreshes one key now (the press of a live key, a due Shortcut key).
  void refreshKey(const std::string& id, const Key& k);
  // The same on a thread of its own.
  void refreshInBackground(const Key& k);

  // Refreshes one smart key now with its own request.
  void refreshSmart(const std::string& id, const Key& k);

  // Refreshes the smart keys (id and copy) with one Home Assistant request and
  // two Hue requests in all. Keys busy with a press or single refresh are left alone.
  void refreshSmartAll(const std::vector<std::pair<std::string, Key>>& keys);

 private:
  bool claim(const std::string& id);
  std::vector<std::pair<std::string, Key>> dueKeys();

  LiveServices s_;
  TaskGroup tasks_;  // last: its refreshes end before the rest goes
};

}  // namespace orv
