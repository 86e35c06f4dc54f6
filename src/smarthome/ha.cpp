#include "smarthome/ha.hpp"

#include <boost/url/decode_view.hpp>
#include <boost/url/pct_string_view.hpp>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "core/store.hpp"
#include "core/text.hpp"
#include "net/http_client.hpp"

namespace orv {

namespace {

constexpr std::size_t kMaxReply = 8 << 20;
const char* const kUnreadable = "Home Assistant sent an answer Orvane could not read";
const char* const kStatesPath = "/api/states/";

// The text of an escaped path part as it was before escaping.
std::string unescape(const std::string& s) {
  auto pct = boost::urls::make_pct_string_view(s);
  if (!pct) return s;
  boost::urls::decode_view d(*pct);
  return std::string(d.begin(), d.end());
}

// Reads one entity from its JSON object; members of odd types stay empty.
bool readEntity(const boost::json::value& v, HomeAssistantEntity& e) {
  if (!v.is_object()) return false;
  (void)json::read(v, e);
  return true;
}

Result<std::vector<HomeAssistantEntity>> fetchAll() {
  auto c = haConn();
  if (c.err) return {{}, c.err};
  auto body = haDo(c.value.url, c.value.token, "GET", "/api/states");
  if (body.err) return {{}, body.err};
  auto j = json::parse(body.value);
  if (!j || !j->is_array()) return {{}, kUnreadable};
  std::vector<HomeAssistantEntity> out;
  out.reserve(j->get_array().size());
  for (const auto& item : j->get_array()) {
    HomeAssistantEntity e;
    if (!readEntity(item, e)) return {{}, kUnreadable};
    out.push_back(std::move(e));
  }
  return {std::move(out), {}};
}

// The service ("domain/service") that switches or runs the entity.
std::string serviceFor(const std::string& domain, const std::string& state, bool withLevel) {
  if (domain == "lock") return state == "locked" ? "lock/unlock" : "lock/lock";
  if (domain == "cover") return "cover/toggle";
  if (domain == "light") return withLevel ? "light/turn_on" : "homeassistant/toggle";
  if (domain == "scene") return "scene/turn_on";
  if (domain == "script") return "script/turn_on";
  if (domain == "button") return "button/press";
  if (domain == "input_button") return "input_button/press";
  if (domain == "vacuum") return "vacuum/start";
  if (domain == "automation") return "automation/trigger";
  if (domain == "media_player") return "media_player/media_play_pause";
  if (domain == "alarm_control_panel")
    return state.rfind("armed", 0) == 0 ? "alarm_control_panel/alarm_disarm"
                                        : "alarm_control_panel/alarm_arm_away";
  return "homeassistant/toggle";
}

bool leftOut(const std::string& domain) {
  static const char* const domains[] = {"sun", "update", "event", "tts", "stt", "conversation",
                                        "persistent_notification"};
  return std::any_of(std::begin(domains), std::end(domains),
                     [&](const char* d) { return domain == d; });
}

}  // namespace

Result<HomeAssistantConnection> haConn() {
  std::lock_guard lock(state().mu);
  const auto& c = state().settings.homeAssistant;
  if (!c || c->url.empty() || c->token.empty())
    return {{}, "Home Assistant is not connected yet. On the computer, open Orvane’s setup page → Smart home, and connect it."};
  return {*c, {}};
}

std::string shortNetErr(const std::string& err) {
  std::string s = err;
  if (auto at = s.rfind(": "); at != std::string::npos) s = s.substr(at + 2);
  if (s.size() > 60) s.resize(60);
  return s;
}

Result<std::string> haDo(const std::string& base, const std::string& token, const std::string& method,
                         const std::string& path, const std::optional<boost::json::value>& payload) {
  std::string root = base;
  while (!root.empty() && root.back() == '/') root.pop_back();
  HttpRequest req;
  req.method = method;
  req.url = root + path;
  if (!validAddress(req.url)) return {{}, "The Home Assistant address " + base + " is not valid."};
  if (payload) req.body = json::compact(*payload);
  req.headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
  req.maxBody = kMaxReply;
  auto r = httpDo(req);
  if (r.err)
    return {{}, "Home Assistant could not be reached at " + base +
                    " — is it on, and is this computer on the same network? (" + shortNetErr(*r.err) + ")"};
  const int status = r.value.status;
  if (status == 401)
    return {{}, "Home Assistant did not accept the access token. Make a new long-lived access token and connect again."};
  if (status == 404 && path.rfind(kStatesPath, 0) == 0)
    return {{}, haNoDevice(unescape(path.substr(std::string(kStatesPath).size())))};
  if (status >= 400) return {{}, "Home Assistant answered " + r.value.statusLine};
  return {std::move(r.value.body), {}};
}

Result<HomeAssistantEntity> haGet(const std::string& entity) {
  auto c = haConn();
  if (c.err) return {{}, c.err};
  auto body = haDo(c.value.url, c.value.token, "GET", kStatesPath + pathSegment(entity));
  if (body.err) return {{}, body.err};
  HomeAssistantEntity e;
  auto j = json::parse(body.value);
  if (!j || !readEntity(*j, e)) return {{}, kUnreadable};
  return {std::move(e), {}};
}

Error haRun(const std::string& entity, const std::string& level) {
  const std::string id = trimSpace(entity);
  if (id.find('.') == std::string::npos) return "choose a Home Assistant device for this key";
  auto c = haConn();
  if (c.err) return c.err;
  auto e = haGet(id);
  if (e.err) return e.err;

  const std::string domain = haDomain(id);
  boost::json::object payload{{"entity_id", id}};
  std::optional<std::int64_t> pct;
  if (domain == "light") pct = levelNumber(level);
  if (pct) payload["brightness_pct"] = std::clamp<std::int64_t>(*pct, 0, 100);
  const std::string service = serviceFor(domain, e.value.state, pct.has_value());
  return haDo(c.value.url, c.value.token, "POST", "/api/services/" + service, boost::json::value(payload)).err;
}

Result<std::vector<HomeAssistantItem>> haList() {
  auto all = fetchAll();
  if (all.err) return {{}, all.err};
  std::vector<HomeAssistantItem> items;
  for (auto& e : all.value) {
    std::string domain = haDomain(e.id);
    if (leftOut(domain)) continue;
    std::string name = e.attributes.name.empty() ? e.id : e.attributes.name;
    items.push_back({e.id, std::move(name), std::move(domain), e.state, e.attributes.unit});
  }
  std::stable_sort(items.begin(), items.end(), [](const HomeAssistantItem& a, const HomeAssistantItem& b) {
    return a.domain + a.name < b.domain + b.name;
  });
  return {std::move(items), {}};
}

Result<std::map<std::string, HomeAssistantEntity>> haAllStates() {
  auto all = fetchAll();
  if (all.err) return {{}, all.err};
  std::map<std::string, HomeAssistantEntity> table;
  for (auto& e : all.value) {
    std::string id = e.id;
    table[id] = std::move(e);
  }
  return {std::move(table), {}};
}

std::string haText(const std::string& entity, const std::string& state, const std::string& unit) {
  if (haDomain(entity) == "binary_sensor") {
    if (state == "on") return "Yes";
    if (state == "off") return "No";
  }
  return trimSpace(state + " " + unit);
}

std::string haNoDevice(const std::string& id) {
  return "Home Assistant has no device called “" + id + "”. Edit the key and choose one of yours.";
}

std::string haDomain(const std::string& entity) { return entity.substr(0, entity.find('.')); }

std::optional<std::int64_t> levelNumber(const std::string& level) {
  std::string s = trimSpace(level);
  if (!s.empty() && s.back() == '%') s = trimSpace(s.substr(0, s.size() - 1));
  std::string_view v = s;
  const bool plus = !v.empty() && v.front() == '+';
  if (plus) v.remove_prefix(1);
  if (v.empty() || (plus && v.front() == '-')) return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

}  // namespace orv
