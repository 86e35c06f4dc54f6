#pragma once
// A clock the test moves: the computer's time plus an offset it sets.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/clock.hpp"

namespace orv::test {

class TestClock final : public Clock {
 public:
  TimePoint now() const override {
    return std::chrono::system_clock::now() + std::chrono::nanoseconds(offset_.load());
  }
  void advance(std::chrono::nanoseconds by) { offset_ += by.count(); }

 private:
  std::atomic<std::int64_t> offset_{0};
};

}  // namespace orv::test
