/*
 * Finds the keys whose records are out of date, asks Shortcuts, Home Assistant or Hue about them
 * and writes the answers into the switch table. runLoop calls runPass, which takes the due keys
 * from dueKeys, starts a task for each Shortcut key and refreshes the smart keys together on its
 * own thread. The single refreshes set a record's busy flag through claim, make their request
 * outside the table's update, then clear the flag while storing the result. The batch takes no
 * claim and skips records that are busy when its answers arrive.
 */
#include "live/refresh.hpp"

#include <chrono>
#include <optional>

#include "core/text.hpp"

namespace orv {

namespace {

constexpr std::size_t kTextLimit = 24;
constexpr auto kBeat = std::chrono::seconds(5);

bool isSwitch(const Key& k) { return k.action && k.action->kind == "switch"; }
bool isSmartSwitch(const Key& k) { return isSwitch(k) && (k.action->via == "ha" || k.action->via == "hue"); }
// Must hold before entityOf is called, since that reads k.action for a key that is not live "ha".
bool isHomeAssistantKey(const Key& k) { return k.live == "ha" || (isSwitch(k) && k.action->via == "ha"); }

// The entity a Home Assistant key reads: its reading's id, or the switch's entity.
std::string entityOf(const Key& k) { return trimSpace(k.live == "ha" ? k.shortcut : k.action->name); }

// What one refresh learned of a key.
struct Outcome {
  std::string text;
  std::optional<bool> on;
  std::string error;
};

Outcome fromEntity(const Key& k, const HomeAssistantEntity& e) {
  Outcome o;
  if (k.live == "ha") {
    o.text = entityText(entityOf(k), e.state, e.attributes.unit);
    // A reading with a unit is a measurement and gets no on or off; without one, the state goes
    // through parseOnOff, so "open" gives on.
    if (e.attributes.unit.empty()) o.on = parseOnOff(e.state);
  } else {
    o.on = homeAssistantIsOn(e.state);
  }
  return o;
}

// What one Home Assistant request and two Hue requests tell of each key.
std::vector<Outcome> outcomesOf(const LiveServices& s, const std::vector<std::pair<std::string, Key>>& keys) {
  bool anyHomeAssistant = false, anyHue = false;
  // A key that is not Home Assistant's is taken for Hue, so only keys for which isSmartKey holds
  // may be passed in.
  for (const auto& [id, k] : keys) (isHomeAssistantKey(k) ? anyHomeAssistant : anyHue) = true;

  const Settings settings = s.store.settingsCopy();
  // A placeholder: it is read only for a Home Assistant key, and then the request below has
  // replaced it. The same goes for hue.
  Result<std::map<std::string, HomeAssistantEntity>> entities = fail("");
  if (anyHomeAssistant) entities = s.homeAssistant.fetchAllStates(settings.homeAssistant);
  Result<HueStates> hue = fail("");
  if (anyHue) hue = s.hue.fetchAllStates(settings.hue);

  std::vector<Outcome> results;
  results.reserve(keys.size());
  for (const auto& [id, k] : keys) {
    Outcome o;
    if (isHomeAssistantKey(k)) {
      const std::string entity = entityOf(k);
      if (!entities) {
        o.error = entities.error();
      } else if (auto found = entities->find(entity); found == entities->end()) {
        o.error = noDeviceSentence(entity);
      } else {
        o = fromEntity(k, found->second);
      }
    } else {
      auto target = parseHueTarget(k.action->name);
      if (!hue) {
        o.error = hue.error();
      } else if (target && target->kind == "scene") {
        o.error = "a scene has no on / off state";
      } else {
        // A target of another kind than "light" is looked up among the groups; a name that does
        // not parse ends as not found.
        const auto& table = target && target->kind == "light" ? hue->lights : hue->groups;
        auto found = target ? table.find(target->id) : table.end();
        if (found == table.end()) {
          o.error = kHueGone;
        } else {
          o.on = found->second;
        }
      }
    }
    // One outcome per key in the same order; refreshSmartAll pairs them by index.
    results.push_back(std::move(o));
  }
  return results;
}

}  // namespace

bool isSmartKey(const Key& k) { return k.live == "ha" || isSmartSwitch(k); }

// Intervals below 10 are not used as they stand: a live key with 5 gets 60, a smart switch 15 and
// a switch with a status Shortcut 10, though that last kind is left alone at 0. Smart keys come
// first because they do not need Shortcuts to be supported.
std::int64_t LiveRefresh::intervalOf(const Key& k) const {
  if (k.live == "ha" && !k.shortcut.empty()) return k.seconds < 10 ? 60 : k.seconds;
  if (isSmartSwitch(k)) return k.action->pollSeconds < 10 ? 15 : k.action->pollSeconds;
  if (!s_.shortcuts.supported()) return 0;
  if (k.live == "shortcut" && !k.shortcut.empty()) return k.seconds < 10 ? 60 : k.seconds;
  if (isSwitch(k) && !k.action->statusShortcut.empty() && k.action->pollSeconds >= 1)
    return k.action->pollSeconds < 10 ? 10 : k.action->pollSeconds;
  return 0;
}

// Marks the record busy unless it already is; false when it was.
bool LiveRefresh::claim(const std::string& id) {
  // Test and set happen inside one update, so of two threads only one gets the key.
  return s_.switches.update([&](SwitchTable::Locked& t) {
    SwitchRecord& rec = t.record(id);
    if (rec.busy) return false;
    rec.busy = true;
    return true;
  });
}

// Waits first, so the first pass comes one beat after the start.
void LiveRefresh::runLoop(std::stop_token stop) {
  while (waitFor(stop, kBeat)) runPass();
}

// The keys whose refresh is due, as id and copy.
std::vector<std::pair<std::string, Key>> LiveRefresh::dueKeys() {
  return s_.store.read([&](const Store::Contents& c) {
    std::vector<std::pair<std::string, Key>> due;
    const TimePoint t = s_.clock.now();
    s_.switches.update([&](SwitchTable::Locked& table) {
      for (const auto& profile : c.deck.profiles) {
        for (const auto& page : profile.pages) {
          for (const auto& k : page.keys) {
            const std::int64_t every = intervalOf(k);
            if (every == 0) continue;
            const SwitchRecord& rec = table.record(k.id);
            // Never refreshed counts as infinitely old. Compared in whole seconds: an
            // interval from a hand-edited layout may be too long for the clock's units.
            const auto since = std::chrono::duration_cast<std::chrono::seconds>(t - rec.updatedAt).count();
            if (!rec.busy && (rec.updatedAt == TimePoint{} || since >= every)) due.emplace_back(k.id, k);
          }
        }
      }
    });
    return due;
  });
}

void LiveRefresh::runPass() {
  std::vector<std::pair<std::string, Key>> smart;
  for (auto& [id, k] : dueKeys()) {
    if (isSmartKey(k)) {
      smart.emplace_back(std::move(id), std::move(k));
    } else {
      // The task may outlive this pass, so it holds its own copies of the id and the key.
      tasks_.start([this, id = id, k = k](std::stop_token) { refreshKey(id, k); });
    }
  }
  if (!smart.empty()) refreshSmartAll(smart);
}

void LiveRefresh::refreshInBackground(const Key& k) {
  tasks_.start([this, k](std::stop_token) { refreshKey(k.id, k); });
}

void LiveRefresh::refreshKey(const std::string& id, const Key& k) {
  if (isSmartKey(k)) {
    refreshSmart(id, k);
    return;
  }
  const bool live = k.live == "shortcut";
  const std::string name = live ? k.shortcut : isSwitch(k) ? k.action->statusShortcut : std::string();
  // Must come before claim: leaving after it would keep the record busy.
  if (trimSpace(name).empty()) return;
  if (!claim(id)) return;

  const ShortcutRun out = s_.shortcuts.run(name, "");

  s_.switches.update([&](SwitchTable::Locked& t) {
    SwitchRecord& rec = t.record(id);
    rec.busy = false;
    // Stamped after a failure too, so the next try waits for the interval instead of the next
    // beat.
    rec.updatedAt = s_.clock.now();
    if (!out.outcome) {
      rec.error = out.outcome.error();
      return;
    }
    rec.error.clear();
    const std::optional<bool> said = parseOnOff(out.output);
    if (live) {
      rec.text = firstLine(out.output, kTextLimit);
      rec.on = said;
    } else if (said && rec.on != said) {
      // A switch keeps its last state when the output says neither on nor off, and the file is
      // written only on a change.
      rec.on = said;
      t.save();
    }
  });
}

void LiveRefresh::refreshSmart(const std::string& id, const Key& k) {
  if (!claim(id)) return;

  Outcome o;
  const Settings settings = s_.store.settingsCopy();
  if (isHomeAssistantKey(k)) {
    auto e = s_.homeAssistant.fetchEntity(settings.homeAssistant, entityOf(k));
    if (!e) {
      o.error = e.error();
    } else {
      o = fromEntity(k, *e);
    }
  } else {
    auto on = s_.hue.fetchState(settings.hue, k.action->name);
    if (!on) {
      o.error = on.error();
    } else {
      o.on = *on;
    }
  }

  s_.switches.update([&](SwitchTable::Locked& t) {
    SwitchRecord& rec = t.record(id);
    rec.busy = false;
    rec.updatedAt = s_.clock.now();
    if (!o.error.empty()) {
      rec.error = o.error;
      return;
    }
    rec.error.clear();
    if (k.live == "ha") {
      rec.text = firstLine(o.text, kTextLimit);
      rec.on = o.on;
    } else if (rec.on != o.on) {
      rec.on = o.on;
      t.save();
    }
  });
}

void LiveRefresh::refreshSmartAll(const std::vector<std::pair<std::string, Key>>& keys) {
  const std::vector<Outcome> results = outcomesOf(s_, keys);
  s_.switches.update([&](SwitchTable::Locked& t) {
    bool changed = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      SwitchRecord& rec = t.record(keys[i].first);
      if (rec.busy) continue;  // a press or single refresh records its own outcome
      const Outcome& o = results[i];
      rec.updatedAt = s_.clock.now();
      rec.error = o.error;
      if (!o.error.empty()) continue;
      // Skipped when both texts are empty, as for a switch; an empty reading still clears an old
      // text.
      if (!o.text.empty() || !rec.text.empty()) rec.text = firstLine(o.text, kTextLimit);
      if (o.on && rec.on != o.on) {
        rec.on = o.on;
        changed = true;
      } else if (!o.on && !o.text.empty()) {
        // Text that gives no on or off, such as a reading with a unit, clears a state left from
        // before.
        rec.on.reset();
      }
    }
    if (changed) t.save();
  });
}

}  // namespace orv
