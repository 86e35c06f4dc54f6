/*
 * Plays a bridge from maps of lights, groups and scenes, which GET requests read and PUT requests
 * change. Requests arrive in handle on the server's threads; it takes mu_, checks the key and
 * passes on to pair, put or the JSON builders, which rely on that lock being held. Errors of the
 * interface travel as a JSON list with status 200, and only a path outside "/api" gets a 404.
 * Groups and scenes store light ids alone, so a group's on state is worked out from the lights at
 * each read. A second, smaller server lists bridge addresses for discovery.
 */
#include "fakes/fake_hue.hpp"

#include <boost/json.hpp>

namespace orv::fake {

namespace {

// Boost.JSON turns a braced list of pairs that start with a string into an object, so the nesting
// gives an array of one object: [{"error":{"type":3,"address":...,"description":...}}].
std::string errorList(int type, const std::string& address, const std::string& description) {
  boost::json::array a{
      {{"error", {{"type", type}, {"address", address}, {"description", description}}}}};
  return boost::json::serialize(a);
}

// A bridge list: an object from id to the thing's JSON.
template <class Map, class Fn>
std::string listing(const Map& things, Fn toJSON) {
  // The size test puts a comma before each entry but the first, and an empty map gives "{}". Ids
  // are serialized as JSON strings so that quotes in them are escaped, and they come in text
  // order, "10" before "2".
  std::string out = "{";
  for (const auto& [id, t] : things)
    out += (out.size() > 1 ? "," : "") + boost::json::serialize(boost::json::string(id)) + ":" + toJSON(t);
  return out + "}";
}

// For "/lights/1/state/on" and true this gives {"success":{"/lights/1/state/on":true}}.
std::string success(const std::string& path, const boost::json::value& v) {
  return boost::json::serialize(boost::json::object{{"success", {{path, v}}}});
}

}  // namespace

// server_ is the last member, so it starts after the state handle uses and is destroyed first,
// joining its threads while that state still exists.
FakeHue::FakeHue() : server_([this](const Request& r) { return handle(r); }) {}

void FakeHue::pressButton(bool pressed) {
  std::lock_guard lock(mu_);
  // Pairing does not reset the button; it stays pressed until a call with false.
  button_ = pressed;
}

void FakeHue::allow(const std::string& key) {
  std::lock_guard lock(mu_);
  keys_.insert(key);
}

void FakeHue::addLight(const std::string& id, const std::string& name, bool on) {
  std::lock_guard lock(mu_);
  lights_[id] = {name, on, 254};
}

void FakeHue::addGroup(const std::string& id, const std::string& name, const std::string& type,
                       std::vector<std::string> lights) {
  std::lock_guard lock(mu_);
  groups_[id] = {name, type, std::move(lights)};
}

void FakeHue::addScene(const std::string& id, const std::string& name, const std::string& type,
                       const std::string& group, std::vector<std::string> lights) {
  std::lock_guard lock(mu_);
  scenes_[id] = {name, type, group, std::move(lights)};
}

void FakeHue::removeLight(const std::string& id) {
  std::lock_guard lock(mu_);
  // Groups and scenes keep the id; groupJSON then counts it as off and put skips it.
  lights_.erase(id);
}

bool FakeHue::lightOn(const std::string& id) {
  std::lock_guard lock(mu_);
  // The count comes first because operator[] would add a light for an unknown id.
  return lights_.count(id) && lights_[id].on;
}

int FakeHue::lightBri(const std::string& id) {
  std::lock_guard lock(mu_);
  // 0 can only mean an unknown light, since put accepts 1 to 254 and new lights start at 254.
  return lights_.count(id) ? lights_[id].bri : 0;
}

std::vector<std::string> FakeHue::requests() {
  std::lock_guard lock(mu_);
  return log_;
}

std::vector<std::pair<std::string, std::string>> FakeHue::puts() {
  std::lock_guard lock(mu_);
  return puts_;
}

int FakeHue::count(const std::string& methodAndPath) {
  std::lock_guard lock(mu_);
  int n = 0;
  for (const auto& l : log_) n += l == methodAndPath;
  return n;
}

void FakeHue::clearLog() {
  std::lock_guard lock(mu_);
  log_.clear();
  puts_.clear();
}

void FakeHue::failWith(int type, const std::string& description) {
  std::lock_guard lock(mu_);
  // Stays set for the life of the object. Pairing requests are not affected, as handle answers
  // them before it looks at this.
  fail_ = {type, description};
}

std::string FakeHue::lightJSON(const Light& l) {
  boost::json::object o{{"state", {{"on", l.on}, {"bri", l.bri}, {"reachable", true}}},
                        {"type", "Extended color light"},
                        {"name", l.name},
                        {"modelid", "LCT015"}};
  return boost::json::serialize(o);
}

std::string FakeHue::groupJSON(const Group& g) {
  // all starts as false for a group without lights, so an empty group does not report all_on. With
  // one light on and one off, any_on is true and all_on false.
  bool any = false, all = !g.lights.empty();
  boost::json::array ids;
  for (const auto& id : g.lights) {
    bool on = lights_.count(id) && lights_[id].on;
    any = any || on;
    all = all && on;
    ids.push_back(boost::json::string(id));
  }
  boost::json::object o{{"name", g.name},
                        {"lights", ids},
                        {"type", g.type},
                        {"state", {{"all_on", all}, {"any_on", any}}},
                        {"action", {{"on", any}}}};
  return boost::json::serialize(o);
}

std::string FakeHue::sceneJSON(const Scene& s) {
  boost::json::array ids;
  for (const auto& id : s.lights) ids.push_back(boost::json::string(id));
  boost::json::object o{{"name", s.name}, {"type", s.type}, {"lights", ids}, {"recycle", false}};
  if (!s.group.empty()) o["group"] = s.group;
  return boost::json::serialize(o);
}

// The body is checked before the button, so a request without devicetype gets error 5 even when
// the button is not pressed.
Reply FakeHue::pair(const Request& r) {
  boost::system::error_code ec;
  auto body = boost::json::parse(r.body, ec);
  if (ec || !body.is_object() || !body.as_object().contains("devicetype"))
    return {200, errorList(5, "/", "invalid/missing parameters in body")};
  if (!button_) return {200, errorList(101, "", "link button not pressed")};
  // The counter makes each key different, so pairing twice leaves two keys that both work.
  std::string key = "orvanekey" + std::to_string(++paired_) + "abcdefabcdefabcdef";
  keys_.insert(key);
  return {200, "[" + boost::json::serialize(boost::json::object{{"success", {{"username", key}}}}) + "]"};
}

Reply FakeHue::handle(const Request& r) {
  const auto& seg = r.segments;
  // Returns before the log, so these requests do not show up in requests().
  if (seg.empty() || seg[0] != "api") return {404, "not found", "text/plain"};
  // Passed before taking mu_, so a test can still call lightOn or requests while a PUT is held;
  // the PUT is logged only once it gets through.
  if (r.method == "PUT") putGate.pass();
  std::lock_guard lock(mu_);
  if (seg.size() == 1) {
    log_.push_back(r.method + " /api");
    if (r.method == "POST") return pair(r);
    return {200, errorList(4, "/", "method, " + r.method + ", not available for resource, /")};
  }
  std::string path;
  // Skips "api" and the key, so the log does not depend on the key: "/api/<key>/lights/1" is
  // logged as "/lights/1".
  for (std::size_t i = 2; i < seg.size(); ++i) path += "/" + seg[i];
  log_.push_back(r.method + " " + path);
  if (!keys_.count(seg[1])) return {200, errorList(1, path.empty() ? "/" : path, "unauthorized user")};
  // Comes after the key check and before puts_, so a failed PUT appears in requests() but not in
  // puts(), and changes no light.
  if (fail_) {
    auto [type, description] = *fail_;
    return {200, errorList(type, path, description)};
  }
  // seg has at least two parts here, as the shorter cases have returned, so begin() + 2 is in
  // range.
  std::vector<std::string> rest(seg.begin() + 2, seg.end());
  const std::string missing = errorList(3, path, "resource, " + path + ", not available");
  if (r.method == "PUT") {
    puts_.push_back({path, r.body});
    return put(path, rest, r.body);
  }
  if (r.method != "GET" || rest.empty() || rest.size() > 2) return {200, missing};
  const std::string& kind = rest[0];
  if (kind == "lights") {
    if (rest.size() == 1) return {200, listing(lights_, [&](const Light& l) { return lightJSON(l); })};
    auto it = lights_.find(rest[1]);
    return it == lights_.end() ? Reply{200, missing} : Reply{200, lightJSON(it->second)};
  }
  if (kind == "groups") {
    if (rest.size() == 1) return {200, listing(groups_, [&](const Group& g) { return groupJSON(g); })};
    if (rest[1] == "0") {
      // Group 0 is built from the current lights at each read and not stored, so the list of
      // groups does not include it by itself.
      Group all{"Group 0", "LightGroup", {}};
      for (const auto& [id, l] : lights_) all.lights.push_back(id);
      return {200, groupJSON(all)};
    }
    auto it = groups_.find(rest[1]);
    return it == groups_.end() ? Reply{200, missing} : Reply{200, groupJSON(it->second)};
  }
  if (kind == "scenes") {
    if (rest.size() == 1) return {200, listing(scenes_, [&](const Scene& sc) { return sceneJSON(sc); })};
    auto it = scenes_.find(rest[1]);
    return it == scenes_.end() ? Reply{200, missing} : Reply{200, sceneJSON(it->second)};
  }
  return {200, missing};
}

// rest is the path after the key, such as "lights", "1", "state". The parameters are checked and
// applied one at a time as scene, bri, on; an invalid one ends the call with its error alone,
// while changes made before it stay.
Reply FakeHue::put(const std::string& path, const std::vector<std::string>& rest, const std::string& text) {
  const std::string missing = errorList(3, path, "resource, " + path + ", not available");
  boost::system::error_code ec;
  auto body = boost::json::parse(text, ec);
  if (ec || !body.is_object()) return {200, errorList(2, path, "body contains invalid json")};
  const auto& o = body.as_object();

  std::vector<std::string> targets;
  std::string base;
  if (rest.size() == 3 && rest[0] == "lights" && rest[2] == "state") {
    if (!lights_.count(rest[1])) return {200, missing};
    targets = {rest[1]};
    base = "/lights/" + rest[1] + "/state/";
  } else if (rest.size() == 3 && rest[0] == "groups" && rest[2] == "action") {
    if (rest[1] == "0") {
      for (const auto& [id, l] : lights_) targets.push_back(id);
    } else if (auto g = groups_.find(rest[1]); g != groups_.end()) {
      targets = g->second.lights;
    } else {
      return {200, missing};
    }
    base = "/groups/" + rest[1] + "/action/";
  } else {
    return {200, missing};
  }

  std::string out = "[";
  auto add = [&](const std::string& s) { out += (out.size() > 1 ? "," : "") + s; };
  if (auto* sc = o.if_contains("scene")) {
    // A scene that is not a string is treated like an unknown id, so both get error 7.
    auto s = sc->is_string() ? scenes_.find(std::string(sc->as_string())) : scenes_.end();
    if (s == scenes_.end()) return {200, errorList(7, base + "scene", "invalid value, " + boost::json::serialize(*sc) + ", for parameter, scene")};
    // Switches on the scene's own lights, not the targets, and leaves brightness alone.
    for (const auto& id : s->second.lights)
      if (lights_.count(id)) lights_[id].on = true;
    add(success(base + "scene", *sc));
  }
  if (auto* bri = o.if_contains("bri")) {
    // The type is tested first because as_int64 throws on other kinds. 254 passes, 255 is refused,
    // and so is 200.0, which parses as a double.
    if (!bri->is_int64() || bri->as_int64() < 1 || bri->as_int64() > 254)
      return {200, errorList(7, base + "bri", "invalid value, " + boost::json::serialize(*bri) + ", for parameter, bri")};
    for (const auto& id : targets)
      if (lights_.count(id)) lights_[id].bri = static_cast<int>(bri->as_int64());
    add(success(base + "bri", *bri));
  }
  if (auto* on = o.if_contains("on")) {
    if (!on->is_bool()) return {200, errorList(7, base + "on", "invalid value, " + boost::json::serialize(*on) + ", for parameter, on")};
    // Applied after the scene, so a body with both a scene and "on": false leaves the targets off.
    for (const auto& id : targets)
      if (lights_.count(id)) lights_[id].on = on->as_bool();
    add(success(base + "on", *on));
  }
  // A body with none of the three parameters changes nothing and gets "[]".
  return {200, out + "]"};
}

// addresses_ does not change after construction, so the server's threads read it without a lock.
// The index ends each id, which keeps the first ten bridges apart by their last digit.
FakeDiscovery::FakeDiscovery(std::vector<std::string> addresses)
    : addresses_(std::move(addresses)), server_([this](const Request& r) {
        if (r.method != "GET" || r.path != "/") return Reply{404, "not found", "text/plain"};
        boost::json::array a;
        for (std::size_t i = 0; i < addresses_.size(); ++i)
          a.push_back({{"id", "001788fffe10000" + std::to_string(i)},
                       {"internalipaddress", addresses_[i]},
                       {"port", 443}});
        return Reply{200, boost::json::serialize(a)};
      }) {}

}  // namespace orv::fake
