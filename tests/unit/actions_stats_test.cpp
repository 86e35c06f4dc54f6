// Processor load and battery readings against the fake platform.
#include <chrono>

#include "actions/stats.hpp"
#include "actions_fake.hpp"
#include "core/clock.hpp"

namespace orv::test {

class Stats : public FakeDesktop {};

TEST_F(Stats, LoadIsRoundedToTheNearestWholePercent) {
  const std::pair<double, int> cases[] = {{12.5, 13}, {12.49, 12}, {0, 0}, {99.6, 100}, {100, 100}};
  for (const auto& [load, want] : cases) {
    fake->cpu = load;
    sampleCpu(std::chrono::milliseconds(1));
    EXPECT_EQ(cpuPercent(), want) << load;
  }
}

TEST_F(Stats, BatteryIsReadAtMostEvery30Seconds) {
  advanceClockForTest(std::chrono::minutes(1));  // an earlier reading is old now
  fake->battery = -1;  // no battery
  EXPECT_EQ(cachedBattery(), -1);
  fake->battery = 87;
  advanceClockForTest(std::chrono::seconds(1));
  EXPECT_EQ(cachedBattery(), -1);  // a missing battery is cached like any value
  advanceClockForTest(std::chrono::seconds(28));
  EXPECT_EQ(cachedBattery(), -1);
  EXPECT_EQ(calls("batteryPercent").size(), 1u);
  advanceClockForTest(std::chrono::seconds(2));
  EXPECT_EQ(cachedBattery(), 87);
  EXPECT_EQ(calls("batteryPercent").size(), 2u);
  EXPECT_EQ(batteryPercent(), 87);  // read now, not cached
  EXPECT_EQ(calls("batteryPercent").size(), 3u);
}

}  // namespace orv::test
