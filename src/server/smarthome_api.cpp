/*
 * Connects Home Assistant and Hue, and lists the items they offer. Each connect handler first
 * tries the service, stores the connection only if that worked, then counts the items for its
 * answer. Settings are changed and saved inside one store update, while calls to the services stay
 * outside the store's callbacks. Finding, connecting and removing are guarded as local; a paired
 * device can read the connections and the items.
 */
#include "server/smarthome_api.hpp"

#include <optional>

#include "core/text.hpp"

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
// An empty optional means that service is not connected.
struct ConnectionsAnswer {
  std::optional<HomeAssistantAddress> homeAssistant;
  std::optional<HueAddress> hue;
  bool shortcuts = false;
};

// Either part can be filled: a failed listing leaves entities empty and puts the reason in error.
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
// The JSON names are not always the member names: homeAssistant is sent as "ha", the same word
// removeConnection accepts.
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

Reply answerConnections(const ApiServices& s) {
  ConnectionsAnswer out;
  out.shortcuts = s.shortcuts.supported();
  s.store.read([&](const Store::Contents& c) {
    const Settings& settings = c.settings;
    // A stored connection without an address counts as not connected.
    if (settings.homeAssistant && !settings.homeAssistant->url.empty())
      out.homeAssistant = HomeAssistantAddress{settings.homeAssistant->url};
    if (settings.hue && !settings.hue->ip.empty()) out.hue = HueAddress{settings.hue->ip};
  });
  return jsonReply(200, out);
}

Reply connectHomeAssistant(const ApiServices& s, const Request& req) {
  const auto in = requestBody<ConnectHomeAssistantBody>(req);
  std::string url = trimSpace(in.url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (!url.empty() && url.find("://") == std::string::npos) url = "http://" + url;
  const std::string token = trimSpace(in.token);
  if (url.empty() || token.empty()) return errorReply(400, "Type the Home Assistant address and a long-lived access token.");

  const HomeAssistantConnection connection{url, token};
  // Tries address and token together before anything is stored, so a failed attempt leaves the
  // earlier connection in place.
  if (auto test = s.homeAssistant.request(connection, "GET", "/api/"); !test) return errorReply(400, test.error());
  s.store.update([&](Store::Locked& locked) {
    locked.settings.homeAssistant = connection;
    saveSettingsOrLog(locked, s.log);
  });
  // The connection is already stored by now, so a failed listing does not undo it or turn the
  // answer into an error; it only reports 0 devices.
  auto list = s.homeAssistant.listItems(connection);
  const std::int64_t devices = list ? static_cast<std::int64_t>(list->size()) : 0;
  return jsonReply(200, JsonObject{{"ok", true}, {"devices", devices}});
}

Reply findHueBridges(const ApiServices& s) {
  // The discovery setting is copied out first, so the store is not held while bridges are searched
  // for.
  const std::string discovery = s.store.read([](const Store::Contents& c) { return c.settings.hueDiscovery; });
  List<std::string> bridges;  // null when none were found
  // The returned list lives until the loop ends, so its strings can be moved out.
  for (auto& ip : s.hue.findBridges(discovery)) bridges.push_back(std::move(ip));
  if (!bridges.empty()) bridges.present();
  return jsonReply(200, std::map<std::string, List<std::string>>{{"bridges", bridges}});
}

Reply connectHue(const ApiServices& s, const Request& req) {
  const auto in = requestBody<ConnectHueBody>(req);
  // Pairing has to come first, because the key it yields is part of the connection to store. When
  // it fails, the settings stay as they were.
  auto key = s.hue.pair(in.ip);
  if (!key) return errorReply(400, key.error());
  const HueConnection connection{trimSpace(in.ip), *key};
  s.store.update([&](Store::Locked& locked) {
    locked.settings.hue = connection;
    saveSettingsOrLog(locked, s.log);
  });
  auto list = s.hue.listItems(connection);
  // As with Home Assistant, the count is an extra: if listing fails, the pairing stands and items
  // is 0.
  const std::int64_t items = list ? static_cast<std::int64_t>(list->size()) : 0;
  return jsonReply(200, JsonObject{{"ok", true}, {"items", items}});
}

// Removing a connection that is not there is no error: resetting an empty optional does nothing,
// and the answer is still ok.
Reply removeConnection(const ApiServices& s, const Request& req) {
  const auto in = requestBody<RemoveConnectionBody>(req);
  s.store.update([&](Store::Locked& locked) {
    if (in.what == "ha") locked.settings.homeAssistant.reset();
    if (in.what == "hue") locked.settings.hue.reset();
    saveSettingsOrLog(locked, s.log);
  });
  return okReply();
}

Reply listEntities(const ApiServices& s) {
  EntitiesAnswer out;
  // Works on a copy of the settings, so the store is free while Home Assistant answers.
  auto list = s.homeAssistant.listItems(s.store.settingsCopy().homeAssistant);
  if (!list) {
    out.error = list.error();
  } else {
    out.entities = List<HomeAssistantItem>(std::move(*list));
  }
  // Done after both branches, so the page gets a list even when the listing failed. The status is
  // 200 either way; only error tells a failure from an empty home.
  out.entities.present();
  return jsonReply(200, out);
}

// Follows the same steps as listEntities: settings copy, listing, then either an error or the
// items, with status 200.
Reply listHueItems(const ApiServices& s) {
  ItemsAnswer out;
  auto list = s.hue.listItems(s.store.settingsCopy().hue);
  if (!list) {
    out.error = list.error();
  } else {
    out.items = List<HueItem>(std::move(*list));
  }
  out.items.present();
  return jsonReply(200, out);
}

}  // namespace

void addSmartHomeRoutes(Routes& r, const ApiServices& s) {
  // Used for the body limits below: 8 KiB where an address and a token are sent, 4 KiB where the
  // body holds one short string.
  constexpr std::size_t KiB = 1024;
  r.add({"/api/connections", Guard::paired, Method::any, kDefaultBodyLimit,
         [s](const Request&) { return answerConnections(s); }});
  r.add({"/api/connect/ha", Guard::local, Method::postOnly, 8 * KiB,
         [s](const Request& req) { return connectHomeAssistant(s, req); }});
  r.add({"/api/connect/hue/find", Guard::local, Method::any, kDefaultBodyLimit,
         [s](const Request&) { return findHueBridges(s); }});
  r.add({"/api/connect/hue", Guard::local, Method::postOnly, 4 * KiB,
         [s](const Request& req) { return connectHue(s, req); }});
  r.add({"/api/connect/remove", Guard::local, Method::postOnly, 4 * KiB,
         [s](const Request& req) { return removeConnection(s, req); }});
  r.add({"/api/ha/entities", Guard::paired, Method::any, kDefaultBodyLimit,
         [s](const Request&) { return listEntities(s); }});
  r.add({"/api/hue/items", Guard::paired, Method::any, kDefaultBodyLimit,
         [s](const Request&) { return listHueItems(s); }});
}

}  // namespace orv
