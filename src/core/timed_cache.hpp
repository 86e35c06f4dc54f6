#pragma once
// A value read again only once the kept one is older than its lifetime.
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "core/clock.hpp"

namespace orv {

// Keeps the last value fill() gave for a lifetime. One caller fills at a time;
// callers meanwhile wait for that value. A value from after the clock's
// present (the clock was set back) counts as too old.
template <class T>
class TimedCache {
 public:
  TimedCache(const Clock& clock, std::chrono::nanoseconds lifetime) : clock_(clock), lifetime_(lifetime) {}

  // The kept value while it is young enough (and fresh is false), else what
  // fill() gives now, kept from the time it was asked for.
  template <class Fill>
  T get(Fill&& fill, bool fresh = false) {
    std::lock_guard lock(mu_);
    const TimePoint t = clock_.now();
    if (!fresh && value_ && t >= filledAt_ && t - filledAt_ <= lifetime_) return *value_;
    value_ = std::forward<Fill>(fill)();
    filledAt_ = t;
    return *value_;
  }

 private:
  const Clock& clock_;
  const std::chrono::nanoseconds lifetime_;
  std::mutex mu_;
  std::optional<T> value_;
  TimePoint filledAt_{};
};

}  // namespace orv
