#include "live/switch_keys.hpp"

#include <chrono>
#include <thread>

#include "actions/shortcuts.hpp"
#include "core/text.hpp"
#include "live/switches.hpp"
#include "smarthome/ha.hpp"
#include "smarthome/hue.hpp"

namespace orv {

namespace {

// Home Assistant changes an entity's state a moment after the service call.
constexpr std::chrono::milliseconds kHASettle{400};

// Switches over from the last known state; gives the new state.
Result<bool> switchOver(const Action& a, bool last) {
  if (a.via == "ha") {
    const std::string id = trimSpace(a.name);
    if (auto e = haRun(id, "")) return {false, e};
    std::this_thread::sleep_for(kHASettle);
    auto entity = haGet(id);
    if (entity.err) return {false, entity.err};
    return {haOn(entity.value.state), {}};
  }
  if (a.via == "hue") return hueRun(a.name, "");

  const bool twoShortcuts = !trimSpace(a.offShortcut).empty();
  auto out = runShortcut(twoShortcuts && last ? a.offShortcut : a.name, "");
  if (out.err) return {false, out.err};
  bool next = !last;
  if (!twoShortcuts) {
    if (auto said = parseState(out.value)) next = *said;
  }
  return {next, {}};
}

}  // namespace

Result<bool> pressSwitch(const std::string& keyID, const Action& a) {
  bool last = false;
  {
    std::lock_guard lock(swLock());
    SwitchRecord& rec = swGet(keyID);
    last = rec.on.value_or(false);
    if (rec.busy) return {last, "still switching — wait a moment"};
    rec.busy = true;
  }

  Result<bool> out = switchOver(a, last);

  std::lock_guard lock(swLock());
  SwitchRecord& rec = swGet(keyID);
  rec.busy = false;
  if (out.err) {
    rec.err = *out.err;
    return {rec.on.value_or(false), out.err};
  }
  rec.err.clear();
  rec.on = out.value;
  rec.at = now();
  swSave();
  return {out.value, {}};
}

}  // namespace orv
