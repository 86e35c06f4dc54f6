/*
 * Controls a Hue Bridge over its HTTP interface: pairing, finding bridges, listing what can be
 * chosen, reading states and switching. Operations on a paired bridge check the connection and
 * then go through request(), which puts the key into the path and looks for errors in the reply's
 * JSON. pair() and findBridges() work without a key, so they send their own requests. Targets are
 * texts such as "light:3": listItems() makes them, and parseHueTarget() splits them again for
 * fetchState() and switchTarget(). No state is kept between calls.
 */
#include "smarthome/hue.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "smarthome/ha.hpp"

namespace orv {

namespace {

constexpr std::size_t kMaxReply = 8 << 20;
// 64 KiB, for pairing and discovery, whose answers are short.
constexpr std::size_t kMaxSmallReply = 64 << 10;

// A light, group or scene in one of the bridge's lists.
struct BridgeResource {
  std::string name;
  std::string type;
  // The id of the group a scene belongs to; empty when the bridge gives none, as for lights and
  // groups.
  std::string group;
};

// Lights report "on" and groups "any_on". One type serves both, and the member missing from an
// answer stays false.
struct OnState {
  bool on = false;
  bool anyOn = false;
};
struct WithState {
  OnState state;
};

}  // namespace

namespace json {
// These specializations must stand in the json namespace and before the first decoding of their
// types below.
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
  json::decodeLoosely(body, out);
  return out;
}

// The first element of a JSON list, when the body is a list of objects.
const boost::json::object* firstOf(const std::optional<boost::json::value>& j) {
  if (!j || !j->is_array() || j->get_array().empty()) return nullptr;
  // Gives null when the first element is not an object. Otherwise the pointer refers into the
  // caller's value, which must outlive it.
  return j->get_array()[0].if_object();
}

// A whole number member; 0 when absent or not a whole number.
std::int64_t numberAt(const boost::json::object& o, const char* name) {
  auto* v = o.if_contains(name);
  if (!v) return 0;
  boost::system::error_code ec;
  const auto n = v->to_number<std::int64_t>(ec);
  // A number with a fraction, such as 1.5, or a text counts as 0, which matches no error type
  // tested below.
  return ec ? 0 : n;
}

std::string textAt(const boost::json::object& o, const char* name) {
  auto* v = o.if_contains(name);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// A single light takes changes at "state", a group at "action". Every kind other than "light" is
// treated as a group, so scenes must be handled before this is called.
std::string levelPath(const HueTarget& t) {
  return t.kind == "light" ? "/lights/" + escapePathSegment(t.id) + "/state"
                           : "/groups/" + escapePathSegment(t.id) + "/action";
}

// Items of one part of the list with the names they sort by.
using Part = std::vector<std::pair<std::string, HueItem>>;

void appendSorted(std::vector<HueItem>& out, Part part) {
  // Sorts by the paired name and not by the shown text; equal names keep the order they came in.
  // Each part is sorted alone, so the kinds stay apart in the final list.
  std::stable_sort(part.begin(), part.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& p : part) out.push_back(std::move(p.second));
}

// The stored connection when it is complete, else the not-paired sentence.
Result<HueConnection> usable(const std::optional<HueConnection>& c) {
  if (!c || c->ip.empty() || c->key.empty())
    return fail("The Hue Bridge is not connected yet. On the computer, open Orvane’s setup page → Smart home, and pair it.");
  return *c;
}

}  // namespace

std::string hueBaseAddress(const std::string& address) {
  std::string base = address;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.find("://") == std::string::npos) base = "http://" + base;
  return base;
}

Result<std::string> HueBridge::request(const HueConnection& connection, const std::string& method,
                                       const std::string& path, const std::optional<boost::json::value>& payload) const {
  const std::string& address = connection.ip;
  HttpRequest req;
  req.method = method;
  req.url = hueBaseAddress(address) + "/api/" + escapePathSegment(connection.key) + path;
  // The message names the stored address and not the full URL, which contains the key.
  if (!isValidAddress(req.url)) return fail("The Hue Bridge address " + address + " is not valid.");
  if (payload) req.body = json::compact(*payload);
  req.maxBody = kMaxReply;
  auto r = http_.send(req);
  if (!r)
    return fail("The Hue Bridge could not be reached at " + address +
                " — is it on, and is this computer on the same network? (" + shortNetworkReason(r.error()) + ")");
  // The bridge reports its errors in the body, as a list whose first element holds an "error"
  // object, so the body is examined and the HTTP status is not. A reply that is an object, such as
  // a light's state, passes through unchanged, as does one that is not JSON.
  const auto reply = json::parse(r->body);
  if (auto* first = firstOf(reply)) {
    if (auto* e = first->if_contains("error"); e && e->is_object()) {
      switch (numberAt(e->get_object(), "type")) {
        case 1: return fail("The Hue Bridge no longer accepts Orvane. Pair it again on the setup page.");
        case 3: return fail(kHueGone);
        // Other errors pass on the bridge's own description, which is empty text when it is
        // missing.
        default: return fail("Hue Bridge: " + textAt(e->get_object(), "description"));
      }
    }
  }
  return std::move(r->body);
}

Result<HueTarget> parseHueTarget(const std::string& target) {
  const std::string t = trimSpace(target);
  const auto colon = t.find(':');
  HueTarget out;
  // The split is at the first colon: "group:0" gives kind "group" and id "0". Without a colon both
  // stay empty and the check below refuses the target.
  if (colon != std::string::npos) out = {t.substr(0, colon), t.substr(colon + 1)};
  if (colon == std::string::npos || out.id.empty() ||
      (out.kind != "light" && out.kind != "group" && out.kind != "scene"))
    return fail("choose a Hue light, room or scene for this key");
  return out;
}

Result<bool> HueBridge::fetchState(const std::optional<HueConnection>& connection, const std::string& target) const {
  auto c = usable(connection);
  if (!c) return fail(c.error());
  auto t = parseHueTarget(target);
  if (!t) return fail(t.error());
  // Refused before any request, because a scene can only be started.
  if (t->kind == "scene") return fail("a scene has no on / off state");
  const bool light = t->kind == "light";
  auto body = request(*c, "GET", (light ? "/lights/" : "/groups/") + escapePathSegment(t->id));
  if (!body) return fail(body.error());
  auto s = readLoose<WithState>(*body);
  // A group counts as on when at least one of its lights is on.
  return light ? s.state.on : s.state.anyOn;
}

// Maps percent to the bridge's scale of 1 to 254: 50 gives 50 * 254 / 100 = 127, and 1 gives 2.
// Zero and negative levels give 1, the dimmest step, not off. Text that is no whole number gives
// none, which makes switchTarget() toggle.
std::optional<int> hueBrightness(const std::string& level) {
  auto n = parseLevel(level);
  if (!n) return std::nullopt;
  // Past 101 the result is 254 anyway; clamping first keeps the product small.
  const std::int64_t pct = std::clamp<std::int64_t>(*n, 0, 101);
  return static_cast<int>(std::clamp<std::int64_t>(pct * 254 / 100, 1, 254));
}

Result<bool> HueBridge::switchTarget(const std::optional<HueConnection>& connection, const std::string& target,
                                     const std::string& level) const {
  auto c = usable(connection);
  if (!c) return fail(c.error());
  auto t = parseHueTarget(target);
  if (!t) return fail(t.error());

  if (t->kind == "scene") {
    // Group 0 stands for all lights and serves as the fallback. If the lookup fails or names no
    // group, the scene is still started there, and only a failure of the PUT is reported.
    std::string group = "0";
    if (auto scene = request(*c, "GET", "/scenes/" + escapePathSegment(t->id))) {
      auto found = readLoose<BridgeResource>(*scene);
      if (!found.group.empty()) group = found.group;
    }
    auto put = request(*c, "PUT", "/groups/" + escapePathSegment(group) + "/action",
                       boost::json::value{{"scene", t->id}});
    if (!put) return fail(put.error());
    // Starting a scene counts as on; the level is ignored for scenes.
    return true;
  }

  // With a level the target is always turned on, so a second press sets the same brightness again
  // and does not switch it off.
  if (auto bri = hueBrightness(level)) {
    auto put = request(*c, "PUT", levelPath(*t), boost::json::value{{"on", true}, {"bri", *bri}});
    if (!put) return fail(put.error());
    return true;
  }
  // Without a level this is a toggle made of a read and a write. For a group, one lit light is
  // enough to make the next state off. A change made elsewhere between the two requests is not
  // noticed.
  auto now = fetchState(connection, target);
  if (!now) return now;
  const bool next = !*now;
  auto put = request(*c, "PUT", levelPath(*t), boost::json::value{{"on", next}});
  if (!put) return fail(put.error());
  // The state that was asked for; it is not read back from the bridge.
  return next;
}

Result<std::vector<HueItem>> HueBridge::listItems(const std::optional<HueConnection>& connection) const {
  auto c = usable(connection);
  if (!c) return fail(c.error());
  auto groupsBody = request(*c, "GET", "/groups");
  // Only the groups are required. If the lights or scenes cannot be fetched, their part of the
  // list is empty and the rest is still given.
  if (!groupsBody) return fail(groupsBody.error());
  auto lightsBody = request(*c, "GET", "/lights");
  auto scenesBody = request(*c, "GET", "/scenes");
  using Table = std::map<std::string, BridgeResource>;
  const Table groups = readLoose<Table>(*groupsBody);
  const Table lights = lightsBody ? readLoose<Table>(*lightsBody) : Table{};
  const Table scenes = scenesBody ? readLoose<Table>(*scenesBody) : Table{};

  // This entry is added by hand and stays first, ahead of the sorted rooms, lights and scenes.
  std::vector<HueItem> out{{"group:0", "All lights", "Room"}};
  Part roomItems, lightItems, sceneItems;
  for (const auto& [id, g] : groups) {
    // Zones are listed as rooms too; groups of other types are left out.
    if (g.type == "Room" || g.type == "Zone") roomItems.push_back({g.name, {"group:" + id, g.name, "Room"}});
  }
  for (const auto& [id, l] : lights) lightItems.push_back({l.name, {"light:" + id, l.name, "Light"}});
  for (const auto& [id, sc] : scenes) {
    // A scene is kept if it is a GroupScene or names a group; one with neither is skipped.
    if (sc.type != "GroupScene" && sc.group.empty()) continue;
    std::string shown = sc.name;
    // A scene "Relax" in the group "Kitchen" is shown as "Relax (Kitchen)", which tells scenes of
    // the same name apart. The suffix is left out if the group is not in the table.
    if (auto g = groups.find(sc.group); !sc.group.empty() && g != groups.end())
      shown += " (" + g->second.name + ")";
    sceneItems.push_back({sc.name, {"scene:" + id, std::move(shown), "Scene"}});
  }
  appendSorted(out, std::move(roomItems));
  appendSorted(out, std::move(lightItems));
  appendSorted(out, std::move(sceneItems));
  return out;
}

Result<HueStates> HueBridge::fetchAllStates(const std::optional<HueConnection>& connection) const {
  auto c = usable(connection);
  if (!c) return fail(c.error());
  auto lightsBody = request(*c, "GET", "/lights");
  // Unlike in listItems(), both requests must succeed, so a caller never gets a table with one
  // half missing.
  if (!lightsBody) return fail(lightsBody.error());
  auto groupsBody = request(*c, "GET", "/groups");
  if (!groupsBody) return fail(groupsBody.error());

  HueStates s;
  bool anyOn = false;
  for (const auto& [id, l] : readLoose<std::map<std::string, WithState>>(*lightsBody)) {
    s.lights[id] = l.state.on;
    anyOn = anyOn || l.state.on;
  }
  // Group 0 is worked out from the lights, so "group:0" has a state even if the bridge's list
  // lacks it. An entry "0" in that list would replace this value in the loop below.
  s.groups["0"] = anyOn;
  for (const auto& [id, g] : readLoose<std::map<std::string, WithState>>(*groupsBody))
    s.groups[id] = g.state.anyOn;
  return s;
}

// Asks the bridge for a new user name and returns it; storing it is left to the caller. The bridge
// grants one only shortly after its button was pressed, so the first try normally ends in the
// sentence asking for that.
Result<std::string> HueBridge::pair(const std::string& address) const {
  const std::string ip = trimSpace(address);
  if (ip.empty()) return fail("type the Hue Bridge address, or press Find first");
  const std::string noAnswer =
      "No Hue Bridge answered at " + ip + ". Check the address in the Hue app (Settings → Bridges).";
  HttpRequest req;
  req.method = "POST";
  req.url = hueBaseAddress(ip) + "/api";
  // An invalid address and a failed connection give the same sentence, since the remedy is the
  // same.
  if (!isValidAddress(req.url)) return fail(noAnswer);
  req.body = json::compact(boost::json::value{{"devicetype", "orvane#mac"}});
  req.headers = {{"Content-Type", "application/json"}};
  req.maxBody = kMaxSmallReply;
  auto r = http_.send(req);
  if (!r) return fail(noAnswer);

  const auto reply = json::parse(r->body);
  if (auto* first = firstOf(reply)) {
    if (auto* ok = first->if_contains("success"); ok && ok->is_object()) {
      std::string user = textAt(ok->get_object(), "username");
      // An empty user name is no success and falls through to the general failure below.
      if (!user.empty()) return user;
    }
    // Type 101 is the bridge's answer when its button has not been pressed.
    if (auto* e = first->if_contains("error"); e && e->is_object() && numberAt(e->get_object(), "type") == 101)
      return fail("Press the round button on top of the Hue Bridge, then press Pair again within 30 seconds.");
  }
  return fail("The Hue Bridge did not pair. Try again.");
}

std::vector<std::string> HueBridge::findBridges(const std::string& discoveryAddress) const {
  HttpRequest req;
  req.url = discoveryAddress.empty() ? kHueDiscovery : discoveryAddress;
  req.maxBody = kMaxSmallReply;
  auto r = http_.send(req);
  std::vector<std::string> found;
  // Every failure gives an empty list, so the caller cannot tell a failed search from one that
  // found nothing.
  if (!r) return found;
  auto j = json::parse(r->body);
  if (!j || !j->is_array()) return found;
  for (const auto& item : j->get_array()) {
    // Entries without a usable address are skipped one by one, and the others are still returned.
    if (!item.is_object()) continue;
    std::string ip = textAt(item.get_object(), "internalipaddress");
    if (!ip.empty()) found.push_back(std::move(ip));
  }
  return found;
}

}  // namespace orv
