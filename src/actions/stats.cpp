#include "actions/stats.hpp"

#include <mutex>
#include <thread>

#include "core/clock.hpp"
#include "platform/platform.hpp"

namespace orv {

namespace {

constexpr auto kInterval = std::chrono::seconds(2);

std::mutex cpuMu;
double lastLoad = 0;

std::mutex batteryMu;
int batteryValue = -2;  // -2: never read
TimePoint batteryAt;

bool sampleOnce(std::chrono::milliseconds interval) {
  auto load = platform().cpuLoad(interval);
  if (!load) return false;
  std::lock_guard lock(cpuMu);
  lastLoad = *load;
  return true;
}

}  // namespace

void sampleCpu(std::chrono::milliseconds interval) { (void)sampleOnce(interval); }

void startStats() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::thread([] {
      for (;;) {
        if (!sampleOnce(kInterval)) std::this_thread::sleep_for(kInterval);
      }
    }).detach();
  });
}

int cpuPercent() {
  std::lock_guard lock(cpuMu);
  return static_cast<int>(lastLoad + 0.5);
}

int batteryPercent() { return platform().batteryPercent(); }

int cachedBattery() {
  std::lock_guard lock(batteryMu);
  const TimePoint t = now();
  if (batteryValue != -2 && t - batteryAt <= std::chrono::seconds(30)) return batteryValue;
  batteryValue = batteryPercent();
  batteryAt = t;
  return batteryValue;
}

}  // namespace orv
