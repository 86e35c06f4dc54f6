#pragma once
// What the route handlers work with; each handler captures the parts it uses.
#include "actions/apps.hpp"
#include "actions/runner.hpp"
#include "actions/shortcuts.hpp"
#include "actions/stats.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/store.hpp"
#include "live/refresh.hpp"
#include "live/switch_keys.hpp"
#include "live/switches.hpp"
#include "platform/platform.hpp"
#include "shell/login_item.hpp"
#include "smarthome/ha.hpp"
#include "smarthome/hue.hpp"

namespace orv {

struct ApiServices {
  Store& store;
  SwitchTable& switches;
  Platform& platform;
  const Clock& clock;
  Log& log;
  ActionRunner& runner;
  Apps& apps;
  Stats& stats;
  Shortcuts& shortcuts;
  SwitchKeys& switchKeys;
  LiveRefresh& liveRefresh;
  const HomeAssistant& homeAssistant;
  const HueBridge& hue;
  LoginItem& loginItem;
};

// Writes the settings after a change a request made. A failure is logged: the
// change is in effect in memory, and the next change writes it again.
inline void saveSettingsOrLog(Store::Locked& locked, Log& log) {
  if (auto saved = locked.saveSettings(); !saved) log.write("could not save the settings:", saved.error());
}

}  // namespace orv
