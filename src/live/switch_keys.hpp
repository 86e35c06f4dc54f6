#pragma once
// On/off keys: a press switches the thing over through Shortcuts, Home
// Assistant or a Hue bridge, learns its new state and records it.
#include <string>

#include "core/deck.hpp"
#include "live/live_services.hpp"
#include "os/result.hpp"

namespace orv {

// What a press of an on/off key gave: the state to show (the new one after a
// success; the last known one, off when unknown, after a failure) and how it went.
struct SwitchPress {
  bool on = false;
  Result<> outcome;
};

class SwitchKeys {
 public:
  explicit SwitchKeys(const LiveServices& services) : s_(services) {}

  // Switches the key's thing over, unless a press of it is still under way.
  SwitchPress press(const std::string& keyId, const Action& a);

 private:
  Result<bool> switchOver(const Action& a, bool last);

  LiveServices s_;
};

}  // namespace orv
