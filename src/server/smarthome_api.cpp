#include "server/smarthome_api.hpp"

#include <mutex>
#include <optional>

#include "actions/shortcuts.hpp"
#include "core/store.hpp"
#include "core/text.hpp"
#include "smarthome/ha.hpp"
#include "smarthome/hue.hpp"

namespace orv {

namespace {

struct ConnectHomeAssistantBody {
  std::string url, token;
};
struct ConnectHueBody {
  std::string ip;
};
struct RemoveConnectionBody {
  std::string what;
};

// What the pages may know of the connections: the addresses, never the token or key.
struct HomeAssistantAddress {
  std::string url;
};
struct HueAddress {
  std::string ip;
};
struct ConnectionsAnswer {
  std::optional<HomeAssistantAddress> homeAssistant;
  std::optional<HueAddress> hue;
  bool shortcuts = false;
};

struct EntitiesAnswer {
  List<HomeAssistantItem> entities;
  std::string error;
};
struct ItemsAnswer {
  std::string error;
  List<HueItem> items;
};

}  // namespace

namespace json {
template <>
struct Fields<ConnectHomeAssistantBody> {
  static constexpr auto list = std::make_tuple(field("url", &ConnectHomeAssistantBody::url), field("token", &ConnectHomeAssistantBody::token));
};
template <>
struct Fields<ConnectHueBody> {
  static constexpr auto list = std::make_tuple(field("ip", &ConnectHueBody::ip));
};
template <>
struct Fields<RemoveConnectionBody> {
  static constexpr auto list = std::make_tuple(field("what", &RemoveConnectionBody::what));
};
template <>
struct Fields<HomeAssistantAddress> {
  static constexpr auto list = std::make_tuple(field("url", &HomeAssistantAddress::url));
};
template <>
struct Fields<HueAddress> {
  static constexpr auto list = std::make_tuple(field("ip", &HueAddress::ip));
};
template <>
struct Fields<ConnectionsAnswer> {
  static constexpr auto list =
      std::make_tuple(field("ha", &ConnectionsAnswer::homeAssistant, true), field("hue", &ConnectionsAnswer::hue, true),
                      field("shortcuts", &ConnectionsAnswer::shortcuts));
};
template <>
struct Fields<EntitiesAnswer> {
  static constexpr auto list = std::make_tuple(field("entities", &EntitiesAnswer::entities),
                                               field("error", &EntitiesAnswer::error, true));
};
template <>
struct Fields<ItemsAnswer> {
  static constexpr auto list =
      std::make_tuple(field("error", &ItemsAnswer::error, true), field("items", &ItemsAnswer::items));
};
}  // namespace json

namespace {

// The request's JSON body; all members stay empty when it is too long or not JSON.
template <class T>
T bodyOf(const Request& req) {
  T in{};
  if (!req.bodyTooLong) (void)json::decode(req.body, in);
  return in;
}

// Writes the settings after a change of a connection; a failed write is not
// reported (the connection is in effect in memory). The caller holds the state lock.
void storeSettings() { (void)writeJSON("settings.json", state().settings); }

Reply connections(const Request&) {
  ConnectionsAnswer out;
  out.shortcuts = shortcutsSupported();
  std::lock_guard lock(state().mu);
  const Settings& s = state().settings;
  if (s.homeAssistant && !s.homeAssistant->url.empty()) out.homeAssistant = HomeAssistantAddress{s.homeAssistant->url};
  if (s.hue && !s.hue->ip.empty()) out.hue = HueAddress{s.hue->ip};
  return writeJ(200, out);
}

Reply connectHA(const Request& req) {
  auto in = bodyOf<ConnectHomeAssistantBody>(req);
  std::string url = trimSpace(in.url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (!url.empty() && url.find("://") == std::string::npos) url = "http://" + url;
  const std::string token = trimSpace(in.token);
  if (url.empty() || token.empty()) return errorJ(400, "Type the Home Assistant address and a long-lived access token.");

  if (auto test = haDo(url, token, "GET", "/api/"); test.err) return errorJ(400, *test.err);
  {
    std::lock_guard lock(state().mu);
    state().settings.homeAssistant = HomeAssistantConnection{url, token};
    storeSettings();
  }
  auto list = haList();
  const std::int64_t devices = list.err ? 0 : static_cast<std::int64_t>(list.value.size());
  return writeJ(200, Obj{{"ok", true}, {"devices", devices}});
}

Reply findHue(const Request&) {
  List<std::string> bridges;  // null when none were found
  for (auto& ip : hueFind()) bridges.push_back(std::move(ip));
  if (!bridges.empty()) bridges.present();
  return writeJ(200, std::map<std::string, List<std::string>>{{"bridges", bridges}});
}

Reply connectHue(const Request& req) {
  auto in = bodyOf<ConnectHueBody>(req);
  auto key = huePair(in.ip);
  if (key.err) return errorJ(400, *key.err);
  {
    std::lock_guard lock(state().mu);
    state().settings.hue = HueConnection{trimSpace(in.ip), key.value};
    storeSettings();
  }
  auto list = hueList();
  const std::int64_t items = list.err ? 0 : static_cast<std::int64_t>(list.value.size());
  return writeJ(200, Obj{{"ok", true}, {"items", items}});
}

Reply removeConnection(const Request& req) {
  auto in = bodyOf<RemoveConnectionBody>(req);
  std::lock_guard lock(state().mu);
  if (in.what == "ha") state().settings.homeAssistant.reset();
  if (in.what == "hue") state().settings.hue.reset();
  storeSettings();
  return okJ();
}

Reply haEntities(const Request&) {
  EntitiesAnswer out;
  auto list = haList();
  if (list.err) {
    out.error = *list.err;
  } else {
    out.entities = List<HomeAssistantItem>(std::move(list.value));
  }
  out.entities.present();
  return writeJ(200, out);
}

Reply hueItems(const Request&) {
  ItemsAnswer out;
  auto list = hueList();
  if (list.err) {
    out.error = *list.err;
  } else {
    out.items = List<HueItem>(std::move(list.value));
  }
  out.items.present();
  return writeJ(200, out);
}

}  // namespace

void addSmartHomeRoutes(Routes& r) {
  constexpr std::size_t KiB = 1024;
  r.add({"/api/connections", Guard::paired, Method::any, kDefaultBodyLimit, connections});
  r.add({"/api/connect/ha", Guard::local, Method::any, 8 * KiB, connectHA});
  r.add({"/api/connect/hue/find", Guard::local, Method::any, kDefaultBodyLimit, findHue});
  r.add({"/api/connect/hue", Guard::local, Method::any, 4 * KiB, connectHue});
  r.add({"/api/connect/remove", Guard::local, Method::any, 4 * KiB, removeConnection});
  r.add({"/api/ha/entities", Guard::paired, Method::any, kDefaultBodyLimit, haEntities});
  r.add({"/api/hue/items", Guard::paired, Method::any, kDefaultBodyLimit, hueItems});
}

}  // namespace orv
