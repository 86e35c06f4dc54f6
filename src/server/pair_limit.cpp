/*
 * Counts wrong codes per address and over all addresses, and pauses one address or everyone when a
 * count reaches its limit. Callers ask allows() first, then report the outcome with right() or
 * wrong(). Nothing here locks, so callers must keep these calls from overlapping.
 */
#include "server/pair_limit.hpp"

#include <algorithm>

namespace orv {

bool TypedCodeLimit::allows(const std::string& address, TimePoint now) const {
  if (everyonePaused_ && within(everyonePausedSince_, now)) return false;
  auto it = addresses_.find(address);
  return it == addresses_.end() || !it->second.paused || !within(it->second.pausedSince, now);
}

void TypedCodeLimit::right(const std::string& address) { addresses_.erase(address); }

TypedCodeLimit::Count& TypedCodeLimit::countOf(const std::string& address) {
  if (auto it = addresses_.find(address); it != addresses_.end()) return it->second;
  // Dropping before the insert keeps the map within kAddresses; the dropped address loses its
  // pause as well.
  if (addresses_.size() >= kAddresses) {
    auto oldest = std::min_element(addresses_.begin(), addresses_.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastWrong < b.second.lastWrong; });
    addresses_.erase(oldest);
  }
  return addresses_[address];
}

TypedCodeLimit::Pauses TypedCodeLimit::wrong(const std::string& address, TimePoint now) {
  Pauses started;
  Count& c = countOf(address);
  if (c.paused && !within(c.pausedSince, now)) c = Count{};  // a pause that has passed: counting starts again
  // A running number gives two wrong codes at the same instant an order.
  c.lastWrong = ++order_;
  if (++c.wrong >= kWrongPerAddress) {
    c.wrong = 0;
    c.paused = true;
    c.pausedSince = now;
    started.address = true;
  }

  if (overall_ == 0 || !within(windowStart_, now)) {
    overall_ = 0;
    windowStart_ = now;
  }
  if (++overall_ >= kWrongOverall) {
    // Everyone waits; afterwards every address counts from 0.
    overall_ = 0;
    everyonePaused_ = true;
    everyonePausedSince_ = now;
    // This destroys what `c` refers to, so `c` must not be used below.
    addresses_.clear();
    started.everyone = true;
  }
  return started;
}

}  // namespace orv
