#pragma once
// What switch keys and the live refresh work with.
#include "actions/shortcuts.hpp"
#include "core/clock.hpp"
#include "core/store.hpp"
#include "live/switches.hpp"
#include "smarthome/ha.hpp"
#include "smarthome/hue.hpp"

namespace orv {

struct LiveServices {
  SwitchTable& switches;
  Shortcuts& shortcuts;
  const HomeAssistant& homeAssistant;
  const HueBridge& hue;
  const Store& store;  // the layout and the smart-home connections
  const Clock& clock;
};

}  // namespace orv
