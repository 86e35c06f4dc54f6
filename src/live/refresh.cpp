#include "live/refresh.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "actions/shortcuts.hpp"
#include "core/clock.hpp"
#include "core/store.hpp"
#include "core/text.hpp"
#include "live/switches.hpp"
#include "smarthome/ha.hpp"
#include "smarthome/hue.hpp"

namespace orv {

namespace {

constexpr std::size_t kTextLimit = 24;
constexpr auto kBeat = std::chrono::seconds(5);

bool isSwitch(const Key& k) { return k.action && k.action->kind == "switch"; }
bool isSmartSwitch(const Key& k) { return isSwitch(k) && (k.action->via == "ha" || k.action->via == "hue"); }
bool isHAKey(const Key& k) { return k.live == "ha" || (isSwitch(k) && k.action->via == "ha"); }

// The entity a Home Assistant key reads: its reading's id, or the switch's entity.
std::string entityOf(const Key& k) { return trimSpace(k.live == "ha" ? k.shortcut : k.action->name); }

// Marks the record busy unless it already is; false when it was.
bool claim(const std::string& id) {
  std::lock_guard lock(swLock());
  SwitchRecord& rec = swGet(id);
  if (rec.busy) return false;
  rec.busy = true;
  return true;
}

// What one refresh learned of a key.
struct Outcome {
  std::string text;
  std::optional<bool> on;
  std::string err;
};

Outcome fromEntity(const Key& k, const HomeAssistantEntity& e) {
  Outcome o;
  if (k.live == "ha") {
    o.text = haText(entityOf(k), e.state, e.attributes.unit);
    if (e.attributes.unit.empty()) o.on = parseState(e.state);
  } else {
    o.on = haOn(e.state);
  }
  return o;
}

}  // namespace

std::int64_t refreshInterval(const Key& k) {
  if (k.live == "ha" && !k.shortcut.empty()) return k.seconds < 10 ? 60 : k.seconds;
  if (isSmartSwitch(k)) return k.action->pollSeconds < 10 ? 15 : k.action->pollSeconds;
  if (!shortcutsSupported()) return 0;
  if (k.live == "shortcut" && !k.shortcut.empty()) return k.seconds < 10 ? 60 : k.seconds;
  if (isSwitch(k) && !k.action->statusShortcut.empty() && k.action->pollSeconds >= 1)
    return k.action->pollSeconds < 10 ? 10 : k.action->pollSeconds;
  return 0;
}

bool isSmartKey(const Key& k) { return k.live == "ha" || isSmartSwitch(k); }

void statusLoop() {
  for (;;) {
    std::this_thread::sleep_for(kBeat);
    statusPass();
  }
}

void statusPass() {
  std::vector<std::pair<std::string, Key>> due;
  {
    std::lock_guard lock(state().mu);
    const TimePoint t = now();
    for (const auto& profile : state().deck.profiles) {
      for (const auto& page : profile.pages) {
        for (const auto& k : page.keys) {
          const std::int64_t every = refreshInterval(k);
          if (every == 0) continue;
          std::lock_guard swl(swLock());
          const SwitchRecord& rec = swGet(k.id);
          // Never refreshed counts as infinitely old. Compared in whole seconds: an
          // interval from a hand-edited layout may be too long for the clock's units.
          const auto since = std::chrono::duration_cast<std::chrono::seconds>(t - rec.at).count();
          if (!rec.busy && (rec.at == TimePoint{} || since >= every)) due.emplace_back(k.id, k);
        }
      }
    }
  }
  std::vector<std::pair<std::string, Key>> smart;
  for (auto& [id, k] : due) {
    if (isSmartKey(k)) {
      smart.emplace_back(std::move(id), std::move(k));
    } else {
      std::thread([id, k] { refreshKey(id, k); }).detach();
    }
  }
  if (!smart.empty()) refreshSmartAll(smart);
}

void refreshKey(const std::string& id, const Key& k) {
  if (isSmartKey(k)) {
    refreshSmart(id, k);
    return;
  }
  const bool live = k.live == "shortcut";
  const std::string name = live ? k.shortcut : isSwitch(k) ? k.action->statusShortcut : std::string();
  if (trimSpace(name).empty()) return;
  if (!claim(id)) return;

  auto out = runShortcut(name, "");

  std::lock_guard lock(swLock());
  SwitchRecord& rec = swGet(id);
  rec.busy = false;
  rec.at = now();
  if (out.err) {
    rec.err = *out.err;
    return;
  }
  rec.err.clear();
  const std::optional<bool> said = parseState(out.value);
  if (live) {
    rec.text = firstLine(out.value, kTextLimit);
    rec.on = said;
  } else if (said && rec.on != said) {
    rec.on = said;
    swSave();
  }
}

void refreshSmart(const std::string& id, const Key& k) {
  if (!claim(id)) return;

  Outcome o;
  if (isHAKey(k)) {
    auto e = haGet(entityOf(k));
    if (e.err) {
      o.err = *e.err;
    } else {
      o = fromEntity(k, e.value);
    }
  } else {
    auto on = hueState(k.action->name);
    if (on.err) {
      o.err = *on.err;
    } else {
      o.on = on.value;
    }
  }

  std::lock_guard lock(swLock());
  SwitchRecord& rec = swGet(id);
  rec.busy = false;
  rec.at = now();
  if (!o.err.empty()) {
    rec.err = o.err;
    return;
  }
  rec.err.clear();
  if (k.live == "ha") {
    rec.text = firstLine(o.text, kTextLimit);
    rec.on = o.on;
  } else if (rec.on != o.on) {
    rec.on = o.on;
    swSave();
  }
}

void refreshSmartAll(const std::vector<std::pair<std::string, Key>>& keys) {
  bool anyHA = false, anyHue = false;
  for (const auto& [id, k] : keys) (isHAKey(k) ? anyHA : anyHue) = true;

  Result<std::map<std::string, HomeAssistantEntity>> entities;
  if (anyHA) entities = haAllStates();
  Result<HueStates> hue;
  if (anyHue) hue = hueAllStates();

  std::vector<Outcome> results;
  results.reserve(keys.size());
  for (const auto& [id, k] : keys) {
    Outcome o;
    if (isHAKey(k)) {
      const std::string entity = entityOf(k);
      auto found = entities.value.find(entity);
      if (entities.err) {
        o.err = *entities.err;
      } else if (found == entities.value.end()) {
        o.err = haNoDevice(entity);
      } else {
        o = fromEntity(k, found->second);
      }
    } else {
      auto target = hueSplit(k.action->name);
      const auto& table = target.value.kind == "light" ? hue.value.lights : hue.value.groups;
      auto found = table.find(target.value.id);
      if (hue.err) {
        o.err = *hue.err;
      } else if (!target.err && target.value.kind == "scene") {
        o.err = "a scene has no on / off state";
      } else if (target.err || found == table.end()) {
        o.err = kHueGone;
      } else {
        o.on = found->second;
      }
    }
    results.push_back(std::move(o));
  }

  std::lock_guard lock(swLock());
  bool changed = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SwitchRecord& rec = swGet(keys[i].first);
    if (rec.busy) continue;  // a press or single refresh records its own outcome
    const Outcome& o = results[i];
    rec.at = now();
    rec.err = o.err;
    if (!o.err.empty()) continue;
    if (!o.text.empty() || !rec.text.empty()) rec.text = firstLine(o.text, kTextLimit);
    if (o.on && rec.on != o.on) {
      rec.on = o.on;
      changed = true;
    } else if (!o.on && !o.text.empty()) {
      rec.on.reset();
    }
  }
  if (changed) swSave();
}

}  // namespace orv
