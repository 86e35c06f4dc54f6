/*
 * Switches a thing over and records the state it ended in. press reads the last state and sets
 * busy in one update, runs switchOver outside it, then clears busy and stores the new state or the
 * error in a second update. While busy is set, another press of the key is turned away.
 */
#include "live/switch_keys.hpp"

#include <chrono>
#include <thread>

#include "core/text.hpp"

namespace orv {

namespace {

// Home Assistant changes an entity's state a moment after the service call.
constexpr std::chrono::milliseconds kSettle{400};

}  // namespace

// Switches over from the last known state; gives the new state.
Result<bool> SwitchKeys::switchOver(const Action& a, bool last) {
  if (a.via == "ha") {
    const std::string id = trimSpace(a.name);
    const auto connection = s_.store.settingsCopy().homeAssistant;
    if (auto ran = s_.homeAssistant.runService(connection, id, ""); !ran) return fail(ran.error());
    std::this_thread::sleep_for(kSettle);
    auto entity = s_.homeAssistant.fetchEntity(connection, id);
    if (!entity) return fail(entity.error());
    return homeAssistantIsOn(entity->state);
  }
  if (a.via == "hue") return s_.hue.switchTarget(s_.store.settingsCopy().hue, a.name, "");

  // With two Shortcuts the last state picks one: on runs offShortcut, off runs name. With one,
  // name runs each time, and its output, when it says on or off, overrides the assumed flip of
  // last.
  const bool twoShortcuts = !trimSpace(a.offShortcut).empty();
  auto out = s_.shortcuts.run(twoShortcuts && last ? a.offShortcut : a.name, "");
  if (!out.outcome) return fail(out.outcome.error());
  bool next = !last;
  if (!twoShortcuts) {
    if (auto said = parseOnOff(out.output)) next = *said;
  }
  return next;
}

SwitchPress SwitchKeys::press(const std::string& keyId, const Action& a) {
  struct Claim {
    bool last;         // the last known state, off when unknown
    bool alreadyBusy;  // another press is under way
  };
  const Claim claim = s_.switches.update([&](SwitchTable::Locked& t) {
    SwitchRecord& rec = t.record(keyId);
    const Claim c{rec.on.value_or(false), rec.busy};
    rec.busy = true;
    return c;
  });
  // busy belongs to the press that set it, so it stays set here.
  if (claim.alreadyBusy) return {claim.last, fail("still switching — wait a moment")};

  Result<bool> out = switchOver(a, claim.last);

  return s_.switches.update([&](SwitchTable::Locked& t) {
    SwitchRecord& rec = t.record(keyId);
    rec.busy = false;
    if (!out) {
      // The known state stays, and updatedAt too, so a failed press does not put off the next
      // background refresh.
      rec.error = out.error();
      return SwitchPress{rec.on.value_or(false), fail(out.error())};
    }
    rec.error.clear();
    rec.on = *out;
    rec.updatedAt = s_.clock.now();
    t.save();
    return SwitchPress{*out, {}};
  });
}

}  // namespace orv
