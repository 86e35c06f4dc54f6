#include "smarthome/hue.hpp"

#include <algorithm>
#include <mutex>

#include "core/store.hpp"
#include "core/text.hpp"
#include "smarthome/ha.hpp"
#include "net/http_client.hpp"

namespace orv {

namespace {

constexpr std::size_t kMaxReply = 8 << 20;
constexpr std::size_t kMaxSmallReply = 64 << 10;

// A light, group or scene in one of the bridge's lists.
struct BridgeResource {
  std::string name;
  std::string type;
  std::string group;
};

struct OnState {
  bool on = false;
  bool anyOn = false;
};
struct WithState {
  OnState state;
};

}  // namespace

namespace json {
template <>
struct Fields<BridgeResource> {
  static constexpr auto list = std::make_tuple(field("name", &BridgeResource::name), field("type", &BridgeResource::type),
                                               field("group", &BridgeResource::group));
};
template <>
struct Fields<OnState> {
  static constexpr auto list =
      std::make_tuple(field("on", &OnState::on), field("any_on", &OnState::anyOn));
};
template <>
struct Fields<WithState> {
  static constexpr auto list = std::make_tuple(field("state", &WithState::state));
};
}  // namespace json

namespace {

// Reads what it can of a bridge answer; an unreadable body gives an empty result.
template <class T>
T readLoose(const std::string& body) {
  T out{};
  (void)json::decode(body, out);
  return out;
}

// The first element of a JSON list, when the body is a list of objects.
const boost::json::object* firstOf(const std::optional<boost::json::value>& j) {
  if (!j || !j->is_array() || j->get_array().empty()) return nullptr;
  return j->get_array()[0].if_object();
}

// A whole number member; 0 when absent or not a whole number.
std::int64_t numberAt(const boost::json::object& o, const char* name) {
  auto* v = o.if_contains(name);
  if (!v) return 0;
  boost::system::error_code ec;
  const auto n = v->to_number<std::int64_t>(ec);
  return ec ? 0 : n;
}

std::string textAt(const boost::json::object& o, const char* name) {
  auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

std::string levelPath(const HueTarget& t) {
  return t.kind == "light" ? "/lights/" + pathSegment(t.id) + "/state"
                           : "/groups/" + pathSegment(t.id) + "/action";
}

// Items of one part of the list with the names they sort by.
using Part = std::vector<std::pair<std::string, HueItem>>;

void appendSorted(std::vector<HueItem>& out, Part part) {
  std::stable_sort(part.begin(), part.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& p : part) out.push_back(std::move(p.second));
}

}  // namespace

Result<HueConnection> hueConn() {
  std::lock_guard lock(state().mu);
  const auto& c = state().settings.hue;
  if (!c || c->ip.empty() || c->key.empty())
    return {{}, "The Hue Bridge is not connected yet. On the computer, open Orvane’s setup page → Smart home, and pair it."};
  return {*c, {}};
}

std::string hueBase(const std::string& address) {
  std::string base = address;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.find("://") == std::string::npos) base = "http://" + base;
  return base;
}

Result<std::string> hueDo(const std::string& address, const std::string& key, const std::string& method,
                          const std::string& path, const std::optional<boost::json::value>& payload) {
  HttpRequest req;
  req.method = method;
  req.url = hueBase(address) + "/api/" + pathSegment(key) + path;
  if (!validAddress(req.url)) return {{}, "The Hue Bridge address " + address + " is not valid."};
  if (payload) req.body = json::compact(*payload);
  req.maxBody = kMaxReply;
  auto r = httpDo(req);
  if (r.err)
    return {{}, "The Hue Bridge could not be reached at " + address +
                    " — is it on, and is this computer on the same network? (" + shortNetErr(*r.err) + ")"};
  const auto reply = json::parse(r.value.body);
  if (auto* first = firstOf(reply)) {
    if (auto* e = first->if_contains("error"); e && e->is_object()) {
      switch (numberAt(e->get_object(), "type")) {
        case 1: return {{}, "The Hue Bridge no longer accepts Orvane. Pair it again on the setup page."};
        case 3: return {{}, kHueGone};
        default: return {{}, "Hue Bridge: " + textAt(e->get_object(), "description")};
      }
    }
  }
  return {std::move(r.value.body), {}};
}

Result<HueTarget> hueSplit(const std::string& target) {
  const std::string t = trimSpace(target);
  const auto colon = t.find(':');
  HueTarget out;
  if (colon != std::string::npos) out = {t.substr(0, colon), t.substr(colon + 1)};
  if (colon == std::string::npos || out.id.empty() ||
      (out.kind != "light" && out.kind != "group" && out.kind != "scene"))
    return {{}, "choose a Hue light, room or scene for this key"};
  return {std::move(out), {}};
}

Result<bool> hueState(const std::string& target) {
  auto c = hueConn();
  if (c.err) return {false, c.err};
  auto t = hueSplit(target);
  if (t.err) return {false, t.err};
  if (t.value.kind == "scene") return {false, "a scene has no on / off state"};
  const bool light = t.value.kind == "light";
  auto body = hueDo(c.value.ip, c.value.key, "GET", (light ? "/lights/" : "/groups/") + pathSegment(t.value.id));
  if (body.err) return {false, body.err};
  auto s = readLoose<WithState>(body.value);
  return {light ? s.state.on : s.state.anyOn, {}};
}

std::optional<int> hueLevel(const std::string& level) {
  auto n = levelNumber(level);
  if (!n) return std::nullopt;
  // Past 101 the result is 254 anyway; clamping first keeps the product small.
  const std::int64_t pct = std::clamp<std::int64_t>(*n, 0, 101);
  return static_cast<int>(std::clamp<std::int64_t>(pct * 254 / 100, 1, 254));
}

Result<bool> hueRun(const std::string& target, const std::string& level) {
  auto c = hueConn();
  if (c.err) return {false, c.err};
  auto t = hueSplit(target);
  if (t.err) return {false, t.err};
  const auto& [ip, key] = c.value;

  if (t.value.kind == "scene") {
    std::string group = "0";
    auto scene = hueDo(ip, key, "GET", "/scenes/" + pathSegment(t.value.id));
    if (!scene.err) {
      auto n = readLoose<BridgeResource>(scene.value);
      if (!n.group.empty()) group = n.group;
    }
    auto put = hueDo(ip, key, "PUT", "/groups/" + pathSegment(group) + "/action",
                     boost::json::value{{"scene", t.value.id}});
    return {true, put.err};
  }

  if (auto bri = hueLevel(level)) {
    auto put = hueDo(ip, key, "PUT", levelPath(t.value), boost::json::value{{"on", true}, {"bri", *bri}});
    return {true, put.err};
  }
  auto now = hueState(target);
  if (now.err) return {false, now.err};
  const bool next = !now.value;
  auto put = hueDo(ip, key, "PUT", levelPath(t.value), boost::json::value{{"on", next}});
  return {next, put.err};
}

Result<std::vector<HueItem>> hueList() {
  auto c = hueConn();
  if (c.err) return {{}, c.err};
  const auto& [ip, key] = c.value;
  auto groupsBody = hueDo(ip, key, "GET", "/groups");
  if (groupsBody.err) return {{}, groupsBody.err};
  auto lightsBody = hueDo(ip, key, "GET", "/lights");
  auto scenesBody = hueDo(ip, key, "GET", "/scenes");
  using Table = std::map<std::string, BridgeResource>;
  const Table groups = readLoose<Table>(groupsBody.value);
  const Table lights = lightsBody.err ? Table{} : readLoose<Table>(lightsBody.value);
  const Table scenes = scenesBody.err ? Table{} : readLoose<Table>(scenesBody.value);

  std::vector<HueItem> out{{"group:0", "All lights", "Room"}};
  Part roomItems, lightItems, sceneItems;
  for (const auto& [id, g] : groups) {
    if (g.type == "Room" || g.type == "Zone") roomItems.push_back({g.name, {"group:" + id, g.name, "Room"}});
  }
  for (const auto& [id, l] : lights) lightItems.push_back({l.name, {"light:" + id, l.name, "Light"}});
  for (const auto& [id, sc] : scenes) {
    if (sc.type != "GroupScene" && sc.group.empty()) continue;
    std::string shown = sc.name;
    if (auto g = groups.find(sc.group); !sc.group.empty() && g != groups.end())
      shown += " (" + g->second.name + ")";
    sceneItems.push_back({sc.name, {"scene:" + id, std::move(shown), "Scene"}});
  }
  appendSorted(out, std::move(roomItems));
  appendSorted(out, std::move(lightItems));
  appendSorted(out, std::move(sceneItems));
  return {std::move(out), {}};
}

Result<HueStates> hueAllStates() {
  auto c = hueConn();
  if (c.err) return {{}, c.err};
  const auto& [ip, key] = c.value;
  auto lightsBody = hueDo(ip, key, "GET", "/lights");
  if (lightsBody.err) return {{}, lightsBody.err};
  auto groupsBody = hueDo(ip, key, "GET", "/groups");
  if (groupsBody.err) return {{}, groupsBody.err};

  HueStates s;
  bool anyOn = false;
  for (const auto& [id, l] : readLoose<std::map<std::string, WithState>>(lightsBody.value)) {
    s.lights[id] = l.state.on;
    anyOn = anyOn || l.state.on;
  }
  s.groups["0"] = anyOn;
  for (const auto& [id, g] : readLoose<std::map<std::string, WithState>>(groupsBody.value))
    s.groups[id] = g.state.anyOn;
  return {std::move(s), {}};
}

Result<std::string> huePair(const std::string& address) {
  const std::string ip = trimSpace(address);
  if (ip.empty()) return {{}, "type the Hue Bridge address, or press Find first"};
  const std::string noAnswer =
      "No Hue Bridge answered at " + ip + ". Check the address in the Hue app (Settings → Bridges).";
  HttpRequest req;
  req.method = "POST";
  req.url = hueBase(ip) + "/api";
  if (!validAddress(req.url)) return {{}, noAnswer};
  req.body = json::compact(boost::json::value{{"devicetype", "orvane#mac"}});
  req.headers = {{"Content-Type", "application/json"}};
  req.maxBody = kMaxSmallReply;
  auto r = httpDo(req);
  if (r.err) return {{}, noAnswer};

  const auto reply = json::parse(r.value.body);
  if (auto* first = firstOf(reply)) {
    if (auto* ok = first->if_contains("success"); ok && ok->is_object()) {
      std::string user = textAt(ok->get_object(), "username");
      if (!user.empty()) return {std::move(user), {}};
    }
    if (auto* e = first->if_contains("error"); e && e->is_object() && numberAt(e->get_object(), "type") == 101)
      return {{}, "Press the round button on top of the Hue Bridge, then press Pair again within 30 seconds."};
  }
  return {{}, "The Hue Bridge did not pair. Try again."};
}

std::vector<std::string> hueFind() {
  std::string address;
  {
    std::lock_guard lock(state().mu);
    address = state().settings.hueDiscovery;
  }
  HttpRequest req;
  req.url = address.empty() ? kHueDiscovery : address;
  req.maxBody = kMaxSmallReply;
  auto r = httpDo(req);
  std::vector<std::string> found;
  if (r.err) return found;
  auto j = json::parse(r.value.body);
  if (!j || !j->is_array()) return found;
  for (const auto& item : j->get_array()) {
    if (!item.is_object()) continue;
    std::string ip = textAt(item.get_object(), "internalipaddress");
    if (!ip.empty()) found.push_back(std::move(ip));
  }
  return found;
}

}  // namespace orv
