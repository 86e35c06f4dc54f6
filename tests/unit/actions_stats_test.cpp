// Processor load and battery readings against the fake platform.
#include <chrono>

#include "actions/stats.hpp"
#include "actions_fake.hpp"

namespace orv::test {

class Stats : public FakeDesktop {
 protected:
  orv::Stats stats{platform, clock};
};

TEST_F(Stats, LoadIsRoundedToTheNearestWholePercent) {
  const std::pair<double, int> cases[] = {{12.5, 13}, {12.49, 12}, {0, 0}, {99.6, 100}, {100, 100}};
  for (const auto& [load, want] : cases) {
    fake->cpu = load;
    EXPECT_TRUE(stats.sampleCpu(std::chrono::milliseconds(1)));
    EXPECT_EQ(stats.cpuPercent(), want) << load;
  }
}

TEST_F(Stats, BatteryIsReadAtMostEvery30Seconds) {
  fake->battery = -1;  // no battery
  EXPECT_EQ(stats.recentBattery(), -1);
  fake->battery = 87;
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(stats.recentBattery(), -1);  // a missing battery is cached like any value
  clock.advance(std::chrono::seconds(28));
  EXPECT_EQ(stats.recentBattery(), -1);
  EXPECT_EQ(calls("batteryPercent").size(), 1u);
  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(stats.recentBattery(), 87);
  EXPECT_EQ(calls("batteryPercent").size(), 2u);
  EXPECT_EQ(stats.readBattery(), 87);  // read now, not cached
  EXPECT_EQ(calls("batteryPercent").size(), 3u);
}

}  // namespace orv::test
