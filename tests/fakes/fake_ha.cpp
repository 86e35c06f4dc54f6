/*
 * Answers HTTP requests from an in-memory table of entities and logs them, so a test can arrange
 * state, let a client talk to it and then look at what happened. The server calls handle on its
 * connection threads while the test uses the public methods from its own, so mu_ guards everything
 * they share. A service call goes through handle to applyService, which changes the table, and the
 * reply is then built from the table by stateJSON.
 */
#include "fakes/fake_ha.hpp"

#include <boost/json.hpp>

namespace orv::fake {

FakeHA::FakeHA(std::string token)
    : token_(std::move(token)), server_([this](const Request& r) { return handle(r); }) {}

void FakeHA::set(const std::string& id, const std::string& state, const std::string& name,
                 const std::string& unit) {
  std::lock_guard lock(mu_);
  // Replaces the whole entry, so a later call without name or unit drops the earlier ones.
  entities_[id] = {state, name, unit};
}

void FakeHA::remove(const std::string& id) {
  std::lock_guard lock(mu_);
  entities_.erase(id);
}

std::string FakeHA::stateOf(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = entities_.find(id);
  return it == entities_.end() ? "" : it->second.state;
}

void FakeHA::afterCall(const std::string& id, const std::string& state) {
  std::lock_guard lock(mu_);
  // Nothing erases the override, so it applies to each later service call on the entity and
  // survives remove and set.
  after_[id] = state;
}

void FakeHA::goneAfterCall(const std::string& id) {
  std::lock_guard lock(mu_);
  gone_.insert(id);
}

std::vector<std::string> FakeHA::requests() {
  std::lock_guard lock(mu_);
  return log_;
}

std::vector<std::pair<std::string, std::string>> FakeHA::serviceCalls() {
  std::lock_guard lock(mu_);
  return calls_;
}

int FakeHA::count(const std::string& methodAndPath) {
  std::lock_guard lock(mu_);
  int n = 0;
  // The match is exact, and r.path carries no query, so "GET /api/states" also counts requests
  // that had one.
  for (const auto& l : log_) n += l == methodAndPath;
  return n;
}

void FakeHA::clearLog() {
  std::lock_guard lock(mu_);
  log_.clear();
  calls_.clear();
}

void FakeHA::failWith(int status) {
  std::lock_guard lock(mu_);
  failStatus_ = status;
}

std::string FakeHA::stateJSON(const std::string& id, const Entity& e) {
  boost::json::object attrs;
  if (!e.name.empty()) attrs["friendly_name"] = e.name;
  if (!e.unit.empty()) attrs["unit_of_measurement"] = e.unit;
  boost::json::object o{{"entity_id", id}, {"state", e.state}, {"attributes", attrs},
                        {"last_changed", "2024-05-01T10:00:00+00:00"}, {"context", {{"id", "01HX"}}}};
  return boost::json::serialize(o);
}

// Expects the caller to hold mu_, which is not recursive. A mark from goneAfterCall wins over an
// afterCall state, which wins over the service's own effect; a service not listed leaves the state
// alone.
void FakeHA::applyService(const std::string& service, const std::string& id) {
  auto it = entities_.find(id);
  if (it == entities_.end()) return;
  // erase returns the number removed, so this tests the mark and uses it up in one step.
  if (gone_.erase(id)) {
    entities_.erase(it);
    return;
  }
  std::string& s = it->second.state;
  if (auto a = after_.find(id); a != after_.end()) {
    s = a->second;
  } else if (service == "homeassistant/toggle") {
    // Whatever is not "on" becomes "on", "unavailable" included.
    s = s == "on" ? "off" : "on";
  } else if (service == "light/turn_on") {
    s = "on";
  } else if (service == "lock/lock") {
    s = "locked";
  } else if (service == "lock/unlock") {
    s = "unlocked";
  } else if (service == "alarm_control_panel/alarm_disarm") {
    s = "disarmed";
  } else if (service == "alarm_control_panel/alarm_arm_away") {
    s = "armed_away";
  } else if (service == "cover/toggle") {
    s = s == "open" ? "closed" : "open";
  }
}

Reply FakeHA::handle(const Request& r) {
  const auto& seg = r.segments;
  const bool isService = seg.size() == 4 && seg[0] == "api" && seg[1] == "services";
  // Must come before the lock: a call held here with mu_ taken would block the test's own calls,
  // such as stateOf. A held call is therefore not in the log yet.
  if (isService) serviceGate.pass();
  std::lock_guard lock(mu_);
  // Logged before the token check, so refused requests count too.
  log_.push_back(r.method + " " + r.path);
  auto auth = r.headers.find("authorization");
  if (auth == r.headers.end() || auth->second != "Bearer " + token_)
    return {401, "401: Unauthorized", "text/plain; charset=utf-8"};
  if (failStatus_) return {failStatus_, R"({"message":"failed"})"};

  if (r.method == "GET" && r.path == "/api/") return {200, R"({"message":"API running."})"};
  if (r.method == "GET" && r.path == "/api/states") {
    std::string out = "[";
    for (const auto& [id, e] : entities_) out += (out.size() > 1 ? "," : "") + stateJSON(id, e);
    return {200, out + "]"};
  }
  if (r.method == "GET" && seg.size() == 3 && seg[0] == "api" && seg[1] == "states") {
    auto it = entities_.find(seg[2]);
    if (it == entities_.end()) return {404, R"({"message":"Entity not found."})"};
    return {200, stateJSON(it->first, it->second)};
  }
  if (r.method == "POST" && isService) {
    const std::string service = seg[2] + "/" + seg[3];
    calls_.push_back({service, r.body});
    boost::system::error_code ec;
    auto body = boost::json::parse(r.body, ec);
    std::string id;
    // A missing entity_id, a list of ids or unreadable JSON leaves id empty, and the call is still
    // recorded and answered with 200.
    if (!ec && body.is_object() && body.as_object().contains("entity_id") &&
        body.as_object().at("entity_id").is_string())
      id = std::string(body.as_object().at("entity_id").as_string());
    applyService(service, id);
    std::string out = "[";
    // Looked up afresh because applyService may have erased the entity; the answer is then "[]".
    if (auto it = entities_.find(id); it != entities_.end()) out += stateJSON(id, it->second);
    return {200, out + "]"};
  }
  return {404, R"({"message":"Not found"})"};
}

}  // namespace orv::fake
