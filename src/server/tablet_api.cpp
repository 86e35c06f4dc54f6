#include "server/tablet_api.hpp"

#include <mutex>
#include <optional>
#include <thread>

#include "actions/apps.hpp"
#include "actions/runner.hpp"
#include "actions/stats.hpp"
#include "core/clock.hpp"
#include "core/store.hpp"
#include "core/version.hpp"
#include "live/refresh.hpp"
#include "live/switch_keys.hpp"
#include "live/switches.hpp"
#include "platform/platform.hpp"

namespace orv {

namespace {

struct DeckAnswer {
  Deck deck;
  std::string os;
  std::string version;
};

struct PressRequest {
  std::string profile;
  std::int64_t page = 0;
  std::string key;
};

struct FrontAnswer {
  std::string id;
  std::string name;
};

struct StateAnswer {
  int battery = -1;
  int cpu = 0;
  FrontAnswer front;
  std::string saved;
  std::map<std::string, SwitchRecord> sw;
  std::string time;
};

}  // namespace

namespace json {
template <>
struct Fields<DeckAnswer> {
  static constexpr auto list = std::make_tuple(field("deck", &DeckAnswer::deck), field("os", &DeckAnswer::os),
                                               field("version", &DeckAnswer::version));
};
template <>
struct Fields<PressRequest> {
  static constexpr auto list =
      std::make_tuple(field("p", &PressRequest::profile), field("g", &PressRequest::page), field("k", &PressRequest::key));
};
template <>
struct Fields<FrontAnswer> {
  static constexpr auto list = std::make_tuple(field("id", &FrontAnswer::id), field("name", &FrontAnswer::name));
};
template <>
struct Fields<StateAnswer> {
  static constexpr auto list = std::make_tuple(
      field("battery", &StateAnswer::battery), field("cpu", &StateAnswer::cpu), field("front", &StateAnswer::front),
      field("saved", &StateAnswer::saved), field("sw", &StateAnswer::sw), field("time", &StateAnswer::time));
};
}  // namespace json

namespace {

// A copy of the pressed key, found under the state lock.
std::optional<Key> findKey(const PressRequest& in) {
  std::lock_guard lock(state().mu);
  for (const Profile& p : state().deck.profiles) {
    if (p.id != in.profile || in.page < 0 || in.page >= static_cast<std::int64_t>(p.pages.size())) continue;
    for (const Key& k : p.pages[static_cast<std::size_t>(in.page)].keys) {
      if (k.id == in.key) return k;
    }
  }
  return std::nullopt;
}

}  // namespace

Reply deckAnswer(const Request&) {
  DeckAnswer a;
  a.os = platform().systemWord();
  a.version = kVersion;
  std::lock_guard lock(state().mu);
  a.deck = state().deck;
  return writeJ(200, a);
}

Reply pressKey(const Request& req) {
  PressRequest in;
  (void)json::decode(req.body, in);
  const std::optional<Key> key = findKey(in);

  // A key showing a reading is read again at once; its action does not run.
  if (key && (key->live == "shortcut" || key->live == "ha")) {
    std::thread([k = *key] { refreshKey(k.id, k); }).detach();
    return okJ();
  }
  if (!key || !key->action) return errorJ(404, "That key has no action.");

  const Action& a = *key->action;
  if (a.kind == "switch") {
    auto switched = pressSwitch(key->id, a);
    if (switched.err) return writeJ(500, Obj{{"error", boost::json::string(*switched.err)}, {"on", switched.value}});
    return writeJ(200, Obj{{"ok", true}, {"on", switched.value}});
  }
  if (auto e = runDepth(0, a)) return errorJ(500, *e);
  return okJ();
}

Reply stateAnswer(const Request&) {
  StateAnswer a;
  const FrontApp f = frontApp();
  a.front = {f.id, f.name};
  {
    std::lock_guard lock(state().mu);
    a.saved = state().deck.saved;
  }
  a.cpu = cpuPercent();
  a.battery = cachedBattery();
  a.time = rfc3339(now());
  a.sw = swSnapshot();
  return writeJ(200, a);
}

Reply appIcon(const Request& req) {
  auto png = appIconPNG(req.param("path"), 256);
  if (png.err || png.value.empty()) return textReply(404, "no icon");
  Reply r;
  r.contentType = "image/png";
  r.cacheControl = "max-age=86400";
  r.body = std::move(png.value);
  return r;
}

}  // namespace orv
