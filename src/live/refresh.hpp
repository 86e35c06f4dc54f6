#pragma once
// Keeps the records of live keys (a Shortcut's output, a Home Assistant
// reading) and of switch keys up to date: a loop looks at every key every five
// seconds and refreshes the ones that are due; a press of a live key refreshes
// it at once.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/deck.hpp"

namespace orv {

// Seconds between background refreshes of the key; 0 when the loop leaves it alone.
std::int64_t refreshInterval(const Key& k);

// Live "ha" keys and Home Assistant or Hue switches, refreshed in batches.
bool isSmartKey(const Key& k);

// Runs for the life of the program: a pass every five seconds.
void statusLoop();

// One pass of the loop: refreshes every due key. Shortcut keys are refreshed
// on threads of their own (not awaited); smart keys in one batch before it returns.
void statusPass();

// Refreshes one key now (the press of a live key, a due Shortcut key).
void refreshKey(const std::string& id, const Key& k);

// Refreshes one smart key now with its own request.
void refreshSmart(const std::string& id, const Key& k);

// Refreshes the smart keys (id and copy) with one Home Assistant request and
// two Hue requests in all. Keys busy with a press or single refresh are left alone.
void refreshSmartAll(const std::vector<std::pair<std::string, Key>>& keys);

}  // namespace orv
