#include "smarthome/ha.hpp"

#include <mutex>

#include "core/store.hpp"

namespace orv {

Result<HAConn> haConn() {
  std::lock_guard lock(state().mu);
  const auto& c = state().settings.HA;
  if (!c || c->URL.empty() || c->Token.empty())
    return {{}, "Home Assistant is not connected yet. On the computer, open Orvane’s setup page → Smart home, and connect it."};
  return {*c, {}};
}

Error haRun(const std::string& entity, const std::string& level) {
  auto c = haConn();
  if (c.err) return c.err;
  return "Home Assistant keys cannot run in this build yet";
}

}  // namespace orv
