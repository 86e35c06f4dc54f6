#pragma once
// The computer's processor load and battery level for the state poll.
#include <atomic>
#include <chrono>
#include <stop_token>

#include "core/clock.hpp"
#include "core/timed_cache.hpp"
#include "platform/platform.hpp"

namespace orv {

class Stats {
 public:
  Stats(Platform& platform, const Clock& clock) : platform_(platform), battery_(clock, std::chrono::seconds(30)) {}

  // Measures the processor load every 2 seconds until a stop is requested.
  void runSampler(std::stop_token stop);
  // One measurement over the interval, kept as the last load when it succeeds
  // (the sampler's step); false when nothing could be measured.
  bool sampleCpu(std::chrono::milliseconds interval, std::stop_token stop = {});
  // The last processor load in whole percent (0 before the first measurement).
  int cpuPercent() const;
  // The battery charge read now: 0 to 100, or -1 when there is none.
  int readBattery();
  // The battery charge read at most 30 seconds ago.
  int recentBattery();

 private:
  Platform& platform_;
  std::atomic<double> lastLoad_{0};
  TimedCache<int> battery_;
};

}  // namespace orv
