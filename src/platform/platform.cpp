/*
 * Holds the process's one Platform, which setPlatform must install before platform() is called, or
 * that call throws.
 */
#include "platform/platform.hpp"

#include <stdexcept>

namespace orv {

namespace {
std::unique_ptr<Platform>& current() {
  static std::unique_ptr<Platform> p;
  return p;
}
}  // namespace

Platform& platform() {
  auto& p = current();
  if (!p) throw std::logic_error("no platform set");
  return *p;
}

void setPlatform(std::unique_ptr<Platform> p) { current() = std::move(p); }

}  // namespace orv
