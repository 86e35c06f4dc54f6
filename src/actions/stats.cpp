/*
 * Samples the processor load in a loop into an atomic that other threads can read, and caches
 * battery readings.
 */
#include "actions/stats.hpp"

#include "core/tasks.hpp"

namespace orv {

namespace {
constexpr auto kInterval = std::chrono::seconds(2);
}  // namespace

bool Stats::sampleCpu(std::chrono::milliseconds interval, std::stop_token stop) {
  auto load = platform_.cpuLoad(interval, stop);
  if (!load) return false;
  lastLoad_ = *load;
  return true;
}

void Stats::runSampler(std::stop_token stop) {
  while (!stop.stop_requested()) {
    // Only a failed sample waits here, so that failures which return at once do not spin the loop.
    if (!sampleCpu(kInterval, stop)) waitFor(stop, kInterval);
  }
}

int Stats::cpuPercent() const { return static_cast<int>(lastLoad_.load() + 0.5); }

int Stats::readBattery() { return platform_.batteryPercent(); }

int Stats::recentBattery() {
  return battery_.get([this] { return readBattery(); });
}

}  // namespace orv
