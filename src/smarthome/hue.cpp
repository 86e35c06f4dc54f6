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
struct named {
  std::string Name;
  std::string Type;
  std::string Group;
};

struct OnState {
  bool On = false;
  bool AnyOn = false;
};
struct WithState {
  OnState State;
};

}  // namespace

namespace json {
template <>
struct Fields<named> {
  static constexpr auto list = std::make_tuple(field("name", &named::Name), field("type", &named::Type),
                                               field("group", &named::Group));
};
template <>
struct Fields<OnState> {
  static constexpr auto list =
      std::make_tuple(field("on", &OnState::On), field("any_on", &OnState::AnyOn));
};
template <>
struct Fields<WithState> {
  static constexpr auto list = std::make_tuple(field("state", &WithState::State));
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
  return t.Kind == "light" ? "/lights/" + pathSegment(t.ID) + "/state"
                           : "/groups/" + pathSegment(t.ID) + "/action";
}

// Items of one part of the list with the names they sort by.
using Part = std::vector<std::pair<std::string, HueItem>>;

void appendSorted(std::vector<HueItem>& out, Part part) {
  std::stable_sort(part.begin(), part.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& p : part) out.push_back(std::move(p.second));
}

}  // namespace

Result<HueConn> hueConn() {
  std::lock_guard lock(state().mu);
  const auto& c = state().settings.Hue;
  if (!c || c->IP.empty() || c->Key.empty())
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
  if (colon == std::string::npos || out.ID.empty() ||
      (out.Kind != "light" && out.Kind != "group" && out.Kind != "scene"))
    return {{}, "choose a Hue light, room or scene for this key"};
  return {std::move(out), {}};
}

Result<bool> hueState(const std::string& target) {
  auto c = hueConn();
  if (c.err) return {false, c.err};
  auto t = hueSplit(target);
  if (t.err) return {false, t.err};
  if (t.value.Kind == "scene") return {false, "a scene has no on / off state"};
  const bool light = t.value.Kind == "light";
  auto body = hueDo(c.value.IP, c.value.Key, "GET", (light ? "/lights/" : "/groups/") + pathSegment(t.value.ID));
  if (body.err) return {false, body.err};
  auto s = readLoose<WithState>(body.value);
  return {light ? s.State.On : s.State.AnyOn, {}};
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

  if (t.value.Kind == "scene") {
    std::string group = "0";
    auto scene = hueDo(ip, key, "GET", "/scenes/" + pathSegment(t.value.ID));
    if (!scene.err) {
      auto n = readLoose<named>(scene.value);
      if (!n.Group.empty()) group = n.Group;
    }
    auto put = hueDo(ip, key, "PUT", "/groups/" + pathSegment(group) + "/action",
                     boost::json::value{{"scene", t.value.ID}});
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
  using Table = std::map<std::string, named>;
  const Table groups = readLoose<Table>(groupsBody.value);
  const Table lights = lightsBody.err ? Table{} : readLoose<Table>(lightsBody.value);
  const Table scenes = scenesBody.err ? Table{} : readLoose<Table>(scenesBody.value);

  std::vector<HueItem> out{{"group:0", "All lights", "Room"}};
  Part roomItems, lightItems, sceneItems;
  for (const auto& [id, g] : groups) {
    if (g.Type == "Room" || g.Type == "Zone") roomItems.push_back({g.Name, {"group:" + id, g.Name, "Room"}});
  }
  for (const auto& [id, l] : lights) lightItems.push_back({l.Name, {"light:" + id, l.Name, "Light"}});
  for (const auto& [id, sc] : scenes) {
    if (sc.Type != "GroupScene" && sc.Group.empty()) continue;
    std::string shown = sc.Name;
    if (auto g = groups.find(sc.Group); !sc.Group.empty() && g != groups.end())
      shown += " (" + g->second.Name + ")";
    sceneItems.push_back({sc.Name, {"scene:" + id, std::move(shown), "Scene"}});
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
    s.Lights[id] = l.State.On;
    anyOn = anyOn || l.State.On;
  }
  s.Groups["0"] = anyOn;
  for (const auto& [id, g] : readLoose<std::map<std::string, WithState>>(groupsBody.value))
    s.Groups[id] = g.State.AnyOn;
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
    address = state().settings.HueDiscovery;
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
