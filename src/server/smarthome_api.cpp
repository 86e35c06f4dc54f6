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

struct HABody {
  std::string URL, Token;
};
struct HueBody {
  std::string IP;
};
struct RemoveBody {
  std::string What;
};

// What the pages may know of the connections: the addresses, never the token or key.
struct HAAddress {
  std::string URL;
};
struct HueAddress {
  std::string IP;
};
struct ConnectionsAnswer {
  std::optional<HAAddress> HA;
  std::optional<HueAddress> Hue;
  bool Shortcuts = false;
};

struct EntitiesAnswer {
  List<HAItem> Entities;
  std::string Error;
};
struct ItemsAnswer {
  std::string Error;
  List<HueItem> Items;
};

}  // namespace

namespace json {
template <>
struct Fields<HABody> {
  static constexpr auto list = std::make_tuple(field("url", &HABody::URL), field("token", &HABody::Token));
};
template <>
struct Fields<HueBody> {
  static constexpr auto list = std::make_tuple(field("ip", &HueBody::IP));
};
template <>
struct Fields<RemoveBody> {
  static constexpr auto list = std::make_tuple(field("what", &RemoveBody::What));
};
template <>
struct Fields<HAAddress> {
  static constexpr auto list = std::make_tuple(field("url", &HAAddress::URL));
};
template <>
struct Fields<HueAddress> {
  static constexpr auto list = std::make_tuple(field("ip", &HueAddress::IP));
};
template <>
struct Fields<ConnectionsAnswer> {
  static constexpr auto list =
      std::make_tuple(field("ha", &ConnectionsAnswer::HA, true), field("hue", &ConnectionsAnswer::Hue, true),
                      field("shortcuts", &ConnectionsAnswer::Shortcuts));
};
template <>
struct Fields<EntitiesAnswer> {
  static constexpr auto list = std::make_tuple(field("entities", &EntitiesAnswer::Entities),
                                               field("error", &EntitiesAnswer::Error, true));
};
template <>
struct Fields<ItemsAnswer> {
  static constexpr auto list =
      std::make_tuple(field("error", &ItemsAnswer::Error, true), field("items", &ItemsAnswer::Items));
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
  out.Shortcuts = shortcutsSupported();
  std::lock_guard lock(state().mu);
  const Settings& s = state().settings;
  if (s.HA && !s.HA->URL.empty()) out.HA = HAAddress{s.HA->URL};
  if (s.Hue && !s.Hue->IP.empty()) out.Hue = HueAddress{s.Hue->IP};
  return writeJ(200, out);
}

Reply connectHA(const Request& req) {
  auto in = bodyOf<HABody>(req);
  std::string url = trimSpace(in.URL);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (!url.empty() && url.find("://") == std::string::npos) url = "http://" + url;
  const std::string token = trimSpace(in.Token);
  if (url.empty() || token.empty()) return errorJ(400, "Type the Home Assistant address and a long-lived access token.");

  if (auto test = haDo(url, token, "GET", "/api/"); test.err) return errorJ(400, *test.err);
  {
    std::lock_guard lock(state().mu);
    state().settings.HA = HAConn{url, token};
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
  auto in = bodyOf<HueBody>(req);
  auto key = huePair(in.IP);
  if (key.err) return errorJ(400, *key.err);
  {
    std::lock_guard lock(state().mu);
    state().settings.Hue = HueConn{trimSpace(in.IP), key.value};
    storeSettings();
  }
  auto list = hueList();
  const std::int64_t items = list.err ? 0 : static_cast<std::int64_t>(list.value.size());
  return writeJ(200, Obj{{"ok", true}, {"items", items}});
}

Reply removeConnection(const Request& req) {
  auto in = bodyOf<RemoveBody>(req);
  std::lock_guard lock(state().mu);
  if (in.What == "ha") state().settings.HA.reset();
  if (in.What == "hue") state().settings.Hue.reset();
  storeSettings();
  return okJ();
}

Reply haEntities(const Request&) {
  EntitiesAnswer out;
  auto list = haList();
  if (list.err) {
    out.Error = *list.err;
  } else {
    out.Entities = List<HAItem>(std::move(list.value));
  }
  out.Entities.present();
  return writeJ(200, out);
}

Reply hueItems(const Request&) {
  ItemsAnswer out;
  auto list = hueList();
  if (list.err) {
    out.Error = *list.err;
  } else {
    out.Items = List<HueItem>(std::move(list.value));
  }
  out.Items.present();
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
