#include "smarthome/hue.hpp"

#include <mutex>

#include "core/store.hpp"

namespace orv {

Result<HueConn> hueConn() {
  std::lock_guard lock(state().mu);
  const auto& c = state().settings.Hue;
  if (!c || c->IP.empty() || c->Key.empty())
    return {{}, "The Hue Bridge is not connected yet. On the computer, open Orvane’s setup page → Smart home, and pair it."};
  return {*c, {}};
}

Result<bool> hueRun(const std::string& target, const std::string& level) {
  auto c = hueConn();
  if (c.err) return {false, c.err};
  return {false, "Hue keys cannot run in this build yet"};
}

}  // namespace orv
