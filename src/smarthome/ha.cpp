/*
 * Talks to Home Assistant over HTTP and turns its answers into entities, lists and sentences for
 * the user. Each operation first checks that the stored connection is complete, then goes through
 * request(), which adds the token and turns transport and status failures into text. Reading
 * states is the base for the rest: listing and the state table both start from fetchEntities(),
 * and running a service first fetches the entity to learn its state. Nothing is kept between
 * calls, so every call asks the server again.
 */
#include "smarthome/ha.hpp"

#include <boost/url/decode_view.hpp>
#include <boost/url/pct_string_view.hpp>

#include <algorithm>
#include <charconv>

#include "core/text.hpp"

namespace orv {

namespace {

// 8 MiB, room for the full state list, which comes as one reply.
constexpr std::size_t kMaxReply = 8 << 20;
const char* const kUnreadable = "Home Assistant sent an answer Orvane could not read";
const char* const kStatesPath = "/api/states/";

// The text of an escaped path part as it was before escaping.
std::string unescape(const std::string& s) {
  auto pct = boost::urls::make_pct_string_view(s);
  // Text that is not valid percent-encoding is given back unchanged.
  if (!pct) return s;
  boost::urls::decode_view d(*pct);
  return std::string(d.begin(), d.end());
}

// Reads one entity from its JSON object; members of odd types stay empty.
bool readEntity(const boost::json::value& v, HomeAssistantEntity& e) {
  // Only a value that is no object at all is refused; callers report that as an unreadable answer.
  if (!v.is_object()) return false;
  json::readLoosely(v, e);
  return true;
}

// The stored connection when it is complete, else the not-connected sentence.
Result<HomeAssistantConnection> usable(const std::optional<HomeAssistantConnection>& c) {
  if (!c || c->url.empty() || c->token.empty())
    return fail("Home Assistant is not connected yet. On the computer, open Orvane’s setup page → Smart home, and connect it.");
  return *c;
}

// The service ("domain/service") that switches or runs the entity.
std::string serviceFor(const std::string& domain, const std::string& state, bool withLevel) {
  // The state matters for locks and alarms only. Any lock state other than "locked" leads to
  // locking, so an unknown state never unlocks.
  if (domain == "lock") return state == "locked" ? "lock/unlock" : "lock/lock";
  if (domain == "cover") return "cover/toggle";
  // The toggle would not fit a request for a set brightness, so a level selects turn_on, which
  // also applies to a light that is already on.
  if (domain == "light") return withLevel ? "light/turn_on" : "homeassistant/toggle";
  if (domain == "scene") return "scene/turn_on";
  if (domain == "script") return "script/turn_on";
  if (domain == "button") return "button/press";
  if (domain == "input_button") return "input_button/press";
  if (domain == "vacuum") return "vacuum/start";
  if (domain == "automation") return "automation/trigger";
  if (domain == "media_player") return "media_player/media_play_pause";
  // Every state that begins with "armed", such as "armed_home", disarms; all others arm in away
  // mode.
  if (domain == "alarm_control_panel")
    return state.rfind("armed", 0) == 0 ? "alarm_control_panel/alarm_disarm"
                                        : "alarm_control_panel/alarm_arm_away";
  return "homeassistant/toggle";
}

// Domains that offer nothing to press or show on a key; listItems() skips them, while
// fetchAllStates() keeps them.
bool leftOut(const std::string& domain) {
  static const char* const domains[] = {"sun", "update", "event", "tts", "stt", "conversation",
                                        "persistent_notification"};
  return std::any_of(std::begin(domains), std::end(domains),
                     [&](const char* d) { return domain == d; });
}

}  // namespace

// "connect: host: timed out" becomes "timed out". Text without ": " is kept from its start, up to
// the size limit.
std::string shortNetworkReason(const std::string& error) {
  std::string s = error;
  if (auto at = s.rfind(": "); at != std::string::npos) s = s.substr(at + 2);
  if (s.size() > 60) s.resize(60);
  return s;
}

Result<std::string> HomeAssistant::request(const HomeAssistantConnection& connection, const std::string& method,
                                           const std::string& path,
                                           const std::optional<boost::json::value>& payload) const {
  const std::string& base = connection.url;
  std::string root = base;
  while (!root.empty() && root.back() == '/') root.pop_back();
  HttpRequest req;
  req.method = method;
  req.url = root + path;
  // The check covers the joined URL, so a bad address is reported before anything is sent.
  if (!isValidAddress(req.url)) return fail("The Home Assistant address " + base + " is not valid.");
  if (payload) req.body = json::compact(*payload);
  req.headers = {{"Authorization", "Bearer " + connection.token}, {"Content-Type", "application/json"}};
  req.maxBody = kMaxReply;
  auto r = http_.send(req);
  if (!r)
    return fail("Home Assistant could not be reached at " + base +
                " — is it on, and is this computer on the same network? (" + shortNetworkReason(r.error()) + ")");
  const int status = r->status;
  // The particular statuses must be tested before the general one for 400 and above, which would
  // otherwise hide their sentences.
  if (status == 401)
    return fail("Home Assistant did not accept the access token. Make a new long-lived access token and connect again.");
  // A 404 means an unknown entity only under the states path. The id for the sentence is cut from
  // the path and unescaped, since fetchEntity() escaped it.
  if (status == 404 && path.rfind(kStatesPath, 0) == 0)
    return fail(noDeviceSentence(unescape(path.substr(std::string(kStatesPath).size()))));
  if (status >= 400) return fail("Home Assistant answered " + r->statusLine);
  return std::move(r->body);
}

Result<std::vector<HomeAssistantEntity>> HomeAssistant::fetchEntities(
    const std::optional<HomeAssistantConnection>& connection) const {
  auto c = usable(connection);
  if (!c) return fail(c.error());
  auto body = request(*c, "GET", "/api/states");
  if (!body) return fail(body.error());
  auto j = json::parse(*body);
  if (!j || !j->is_array()) return fail(kUnreadable);
  std::vector<HomeAssistantEntity> out;
  out.reserve(j->get_array().size());
  for (const auto& item : j->get_array()) {
    HomeAssistantEntity e;
    // One element that is not an object fails the whole list instead of giving a partial one.
    if (!readEntity(item, e)) return fail(kUnreadable);
    out.push_back(std::move(e));
  }
  return out;
}

Result<HomeAssistantEntity> HomeAssistant::fetchEntity(const std::optional<HomeAssistantConnection>& connection,
                                                       const std::string& entity) const {
  auto c = usable(connection);
  if (!c) return fail(c.error());
  // The id comes from a key's settings, so it is escaped to remain a single path segment.
  auto body = request(*c, "GET", kStatesPath + escapePathSegment(entity));
  if (!body) return fail(body.error());
  HomeAssistantEntity e;
  auto j = json::parse(*body);
  if (!j || !readEntity(*j, e)) return fail(kUnreadable);
  return e;
}

Result<> HomeAssistant::runService(const std::optional<HomeAssistantConnection>& connection,
                                   const std::string& entity, const std::string& level) const {
  const std::string id = trimSpace(entity);
  // An entity id has the form "domain.name". Text without a point is refused before the connection
  // is checked or any request is made.
  if (id.find('.') == std::string::npos) return fail("choose a Home Assistant device for this key");
  auto c = usable(connection);
  if (!c) return c;
  // This extra request does two jobs: an unknown id fails here with the no-device sentence, and
  // the state found decides between lock and unlock or arm and disarm.
  auto e = fetchEntity(connection, id);
  if (!e) return e;

  const std::string domain = entityDomain(id);
  boost::json::object payload{{"entity_id", id}};
  std::optional<std::int64_t> pct;
  // For other domains the level is ignored, even when it is a valid number.
  if (domain == "light") pct = parseLevel(level);
  // "150%" is sent as 100 and "-5" as 0; a text that is no whole number leaves the member out and
  // the light toggles.
  if (pct) payload["brightness_pct"] = std::clamp<std::int64_t>(*pct, 0, 100);
  const std::string service = serviceFor(domain, e->state, pct.has_value());
  // On success the reply body is dropped; the caller learns only that the request was accepted.
  return request(*c, "POST", "/api/services/" + service, boost::json::value(payload));
}

Result<std::vector<HomeAssistantItem>> HomeAssistant::listItems(
    const std::optional<HomeAssistantConnection>& connection) const {
  auto all = fetchEntities(connection);
  if (!all) return fail(all.error());
  std::vector<HomeAssistantItem> items;
  for (auto& e : *all) {
    std::string domain = entityDomain(e.id);
    if (leftOut(domain)) continue;
    // An entity without a friendly name is listed, and sorted, under its id.
    std::string name = e.attributes.name.empty() ? e.id : e.attributes.name;
    items.push_back({e.id, std::move(name), std::move(domain), e.state, e.attributes.unit});
  }
  // Entries with equal keys keep the order in which the server sent them.
  std::stable_sort(items.begin(), items.end(), [](const HomeAssistantItem& a, const HomeAssistantItem& b) {
    return a.domain + a.name < b.domain + b.name;
  });
  return items;
}

Result<std::map<std::string, HomeAssistantEntity>> HomeAssistant::fetchAllStates(
    const std::optional<HomeAssistantConnection>& connection) const {
  auto all = fetchEntities(connection);
  if (!all) return fail(all.error());
  std::map<std::string, HomeAssistantEntity> table;
  for (auto& e : *all) {
    std::string id = e.id;
    // Should an id occur twice, the later entity replaces the earlier one.
    table[id] = std::move(e);
  }
  return table;
}

// "21.5" with "°C" gives "21.5 °C"; without a unit the trim removes the joining space. A binary
// sensor in any state but on or off, such as "unavailable", shows that state as it is.
std::string entityText(const std::string& entity, const std::string& state, const std::string& unit) {
  if (entityDomain(entity) == "binary_sensor") {
    if (state == "on") return "Yes";
    if (state == "off") return "No";
  }
  return trimSpace(state + " " + unit);
}

std::string noDeviceSentence(const std::string& id) {
  return "Home Assistant has no device called “" + id + "”. Edit the key and choose one of yours.";
}

std::string entityDomain(const std::string& entity) { return entity.substr(0, entity.find('.')); }

// Accepts " 30 % ", "30" and "+30" alike as 30. The range is left to the callers, which clamp the
// number for their own use.
std::optional<std::int64_t> parseLevel(const std::string& level) {
  std::string s = trimSpace(level);
  if (!s.empty() && s.back() == '%') s = trimSpace(s.substr(0, s.size() - 1));
  std::string_view v = s;
  const bool plus = !v.empty() && v.front() == '+';
  // from_chars takes a minus sign but no plus, so the plus is removed by hand; the next check then
  // refuses "+-5".
  if (plus) v.remove_prefix(1);
  if (v.empty() || (plus && v.front() == '-')) return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The whole text must be used up, so "30.5" and "30%%" give none, as does a number too large for
  // 64 bits.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

}  // namespace orv
