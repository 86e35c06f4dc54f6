#include "server/tablet_api.hpp"

#include <optional>

#include "core/version.hpp"

namespace orv {

namespace {

struct DeckAnswer {
  Deck deck;
  std::string frontLimit;  // why profiles cannot follow the app in front here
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
  std::string_view saved;  // the layout's own, read under the state lock
  std::map<std::string, SwitchRecord> sw;
  std::string time;
};

}  // namespace

namespace json {
template <>
struct Fields<DeckAnswer> {
  static constexpr auto list = std::make_tuple(field("deck", &DeckAnswer::deck),
                                               field("frontLimit", &DeckAnswer::frontLimit, true),
                                               field("os", &DeckAnswer::os),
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
std::optional<Key> findKey(const Store& store, const PressRequest& in) {
  return store.read([&](const Store::Contents& c) -> std::optional<Key> {
    for (const Profile& p : c.deck.profiles) {
      if (p.id != in.profile || in.page < 0 || in.page >= static_cast<std::int64_t>(p.pages.size())) continue;
      for (const Key& k : p.pages[static_cast<std::size_t>(in.page)].keys) {
        if (k.id == in.key) return k;
      }
    }
    return std::nullopt;
  });
}

Reply answerDeck(const Store& store, Platform& platform) {
  DeckAnswer a;
  a.os = platform.systemWord();
  a.frontLimit = platform.frontAppLimit();
  a.version = kVersion;
  a.deck = store.deckCopy();
  return jsonReply(200, a);
}

Reply answerPress(const ApiServices& s, const Request& req) {
  const auto in = requestBody<PressRequest>(req);
  const std::optional<Key> key = findKey(s.store, in);

  // A key showing a reading is read again at once; its action does not run.
  if (key && (key->live == "shortcut" || key->live == "ha")) {
    s.liveRefresh.refreshInBackground(*key);
    return okReply();
  }
  if (!key || !key->action) return errorReply(404, "That key has no action.");

  const Action& a = *key->action;
  if (a.kind == "switch") {
    const SwitchPress pressed = s.switchKeys.press(key->id, a);
    if (!pressed.outcome)
      return jsonReply(500, JsonObject{{"error", boost::json::string(pressed.outcome.error())}, {"on", pressed.on}});
    return jsonReply(200, JsonObject{{"ok", true}, {"on", pressed.on}});
  }
  if (auto ran = s.runner.run(a); !ran) return errorReply(500, ran.error());
  return okReply();
}

// The state answer but for the saved stamp.
StateAnswer stateOfThisComputer(const ApiServices& s) {
  StateAnswer a;
  const FrontApp f = s.apps.frontApp();
  a.front = {f.id, f.name};
  a.cpu = s.stats.cpuPercent();
  a.battery = s.stats.recentBattery();
  a.time = rfc3339(s.clock.now());
  a.sw = s.switches.snapshot();
  return a;
}

// Written while the state lock is shared: the saved stamp is not copied.
Reply stateReply(StateAnswer& a, const Store::Contents& c) {
  a.saved = c.deck.saved;
  return jsonReply(200, a);
}

Reply answerState(const ApiServices& s) {
  StateAnswer a = stateOfThisComputer(s);
  return s.store.read([&](const Store::Contents& c) { return stateReply(a, c); });
}

// None while a change holds the state lock.
std::optional<Reply> answerStateAtOnce(const ApiServices& s) {
  StateAnswer a = stateOfThisComputer(s);
  return s.store.readNow([&](const Store::Contents& c) { return stateReply(a, c); });
}

Reply iconReply(std::string png) {
  Reply r;
  r.contentType = "image/png";
  r.cacheControl = "max-age=86400";
  r.body = std::move(png);
  return r;
}

Reply answerIcon(Apps& apps, const Request& req) {
  auto png = apps.iconPng(req.param("path"), 256);
  if (!png || png->empty()) return textReply(404, "no icon");
  return iconReply(std::move(*png));
}

// An icon asked for lately, without asking the desktop again.
std::optional<Reply> answerRecentIcon(Apps& apps, const Request& req) {
  auto png = apps.recentIconPng(req.param("path"), 256);
  if (!png) return std::nullopt;
  return iconReply(std::move(*png));
}

}  // namespace

void addTabletRoutes(Routes& r, const ApiServices& s) {
  r.add({"/api/deck", Guard::paired, Method::any, kDefaultBodyLimit,
         [&store = s.store, &platform = s.platform](const Request&) { return answerDeck(store, platform); }});
  r.add({"/api/press", Guard::paired, Method::postElseNotPaired, kDefaultBodyLimit,
         [s](const Request& req) { return answerPress(s, req); }});
  // Polled by every tablet: answered from memory; while a change holds the
  // state lock, the poll waits for it off the I/O thread.
  r.add({"/api/state", Guard::paired, Method::any, kDefaultBodyLimit,
         [s](const Request&) { return answerState(s); }, [s](const Request&) { return answerStateAtOnce(s); }});
  r.add({"/api/icon", Guard::pairedText, Method::any, kDefaultBodyLimit,
         [&apps = s.apps](const Request& req) { return answerIcon(apps, req); },
         [&apps = s.apps](const Request& req) { return answerRecentIcon(apps, req); }});
}

}  // namespace orv
