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

bool isSwitch(const Key& k) { return k.Action && k.Action->T == "switch"; }
bool isSmartSwitch(const Key& k) { return isSwitch(k) && (k.Action->Via == "ha" || k.Action->Via == "hue"); }
bool isHAKey(const Key& k) { return k.Live == "ha" || (isSwitch(k) && k.Action->Via == "ha"); }

// The entity a Home Assistant key reads: its reading's id, or the switch's entity.
std::string entityOf(const Key& k) { return trimSpace(k.Live == "ha" ? k.Sc : k.Action->Name); }

// Marks the record busy unless it already is; false when it was.
bool claim(const std::string& id) {
  std::lock_guard lock(swLock());
  swState& rec = swGet(id);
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

Outcome fromEntity(const Key& k, const haEntity& e) {
  Outcome o;
  if (k.Live == "ha") {
    o.text = haText(entityOf(k), e.State, e.Attr.Unit);
    if (e.Attr.Unit.empty()) o.on = parseState(e.State);
  } else {
    o.on = haOn(e.State);
  }
  return o;
}

}  // namespace

std::int64_t refreshInterval(const Key& k) {
  if (k.Live == "ha" && !k.Sc.empty()) return k.Secs < 10 ? 60 : k.Secs;
  if (isSmartSwitch(k)) return k.Action->Poll < 10 ? 15 : k.Action->Poll;
  if (!shortcutsSupported()) return 0;
  if (k.Live == "shortcut" && !k.Sc.empty()) return k.Secs < 10 ? 60 : k.Secs;
  if (isSwitch(k) && !k.Action->Status.empty() && k.Action->Poll >= 1)
    return k.Action->Poll < 10 ? 10 : k.Action->Poll;
  return 0;
}

bool isSmartKey(const Key& k) { return k.Live == "ha" || isSmartSwitch(k); }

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
    for (const auto& profile : state().deck.Profiles) {
      for (const auto& page : profile.Pages) {
        for (const auto& k : page.Keys) {
          const std::int64_t every = refreshInterval(k);
          if (every == 0) continue;
          std::lock_guard swl(swLock());
          const swState& rec = swGet(k.ID);
          // Never refreshed counts as infinitely old. Compared in whole seconds: an
          // interval from a hand-edited layout may be too long for the clock's units.
          const auto since = std::chrono::duration_cast<std::chrono::seconds>(t - rec.at).count();
          if (!rec.busy && (rec.at == TimePoint{} || since >= every)) due.emplace_back(k.ID, k);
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
  const bool live = k.Live == "shortcut";
  const std::string name = live ? k.Sc : isSwitch(k) ? k.Action->Status : std::string();
  if (trimSpace(name).empty()) return;
  if (!claim(id)) return;

  auto out = runShortcut(name, "");

  std::lock_guard lock(swLock());
  swState& rec = swGet(id);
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
    auto on = hueState(k.Action->Name);
    if (on.err) {
      o.err = *on.err;
    } else {
      o.on = on.value;
    }
  }

  std::lock_guard lock(swLock());
  swState& rec = swGet(id);
  rec.busy = false;
  rec.at = now();
  if (!o.err.empty()) {
    rec.err = o.err;
    return;
  }
  rec.err.clear();
  if (k.Live == "ha") {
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

  Result<std::map<std::string, haEntity>> entities;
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
      auto target = hueSplit(k.Action->Name);
      const auto& table = target.value.Kind == "light" ? hue.value.Lights : hue.value.Groups;
      auto found = table.find(target.value.ID);
      if (hue.err) {
        o.err = *hue.err;
      } else if (!target.err && target.value.Kind == "scene") {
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
    swState& rec = swGet(keys[i].first);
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
