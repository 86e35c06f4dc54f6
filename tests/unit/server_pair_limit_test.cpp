// Wrong typed codes counted per source address, with an overall ceiling.
#include <gtest/gtest.h>

#include <string>

#include "server/pair_limit.hpp"

namespace orv {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Limit = TypedCodeLimit;

const TimePoint kStart = TimePoint{} + std::chrono::hours(24 * 365 * 50);

// n wrong codes from the address; the pauses the last one started.
Limit::Pauses wrongTimes(Limit& limit, const std::string& address, int n, TimePoint now) {
  Limit::Pauses last;
  for (int i = 0; i < n; ++i) last = limit.wrong(address, now);
  return last;
}

TEST(TypedCodeLimit, OneAddressIsPausedOnItsOwn) {
  Limit limit;
  const Limit::Pauses seventh = wrongTimes(limit, "10.0.0.9", Limit::kWrongPerAddress - 1, kStart);
  EXPECT_FALSE(seventh.address);
  EXPECT_TRUE(limit.allows("10.0.0.9", kStart));
  const Limit::Pauses eighth = limit.wrong("10.0.0.9", kStart);
  EXPECT_TRUE(eighth.address);
  EXPECT_FALSE(eighth.everyone);
  EXPECT_FALSE(limit.allows("10.0.0.9", kStart));
  EXPECT_FALSE(limit.allows("10.0.0.9", kStart + Limit::kPause - seconds(1)));
  EXPECT_TRUE(limit.allows("10.0.0.7", kStart));
  EXPECT_TRUE(limit.allows("::1", kStart));

  // After the pause the address counts from 0 again: seven more wrong codes do not pause it.
  const TimePoint later = kStart + Limit::kPause;
  EXPECT_TRUE(limit.allows("10.0.0.9", later));
  EXPECT_FALSE(wrongTimes(limit, "10.0.0.9", Limit::kWrongPerAddress - 1, later).address);
  EXPECT_TRUE(limit.allows("10.0.0.9", later));
}

TEST(TypedCodeLimit, ARightCodeStartsTheAddressAgain) {
  Limit limit;
  wrongTimes(limit, "10.0.0.9", Limit::kWrongPerAddress - 1, kStart);
  wrongTimes(limit, "10.0.0.8", Limit::kWrongPerAddress - 1, kStart);
  limit.right("10.0.0.9");
  EXPECT_FALSE(wrongTimes(limit, "10.0.0.9", Limit::kWrongPerAddress - 1, kStart).address);
  EXPECT_TRUE(limit.wrong("10.0.0.8", kStart).address) << "another address's right code changes nothing here";
}

TEST(TypedCodeLimit, OverallCeilingPausesEveryone) {
  Limit limit;
  // Fewer wrong codes than pause one address, from many addresses.
  const int perAddress = Limit::kWrongPerAddress - 1;
  int sent = 0;
  Limit::Pauses last;
  for (int a = 0; sent < Limit::kWrongOverall; ++a) {
    const std::string address = "10.0.1." + std::to_string(a);
    for (int i = 0; i < perAddress && sent < Limit::kWrongOverall; ++i, ++sent) {
      EXPECT_TRUE(limit.allows(address, kStart));
      last = limit.wrong(address, kStart + seconds(sent));
      EXPECT_EQ(last.everyone, sent + 1 == Limit::kWrongOverall) << sent;
    }
  }
  const TimePoint paused = kStart + seconds(sent - 1);
  for (const char* other : {"10.0.1.0", "10.0.2.1", "192.168.1.5"}) {
    EXPECT_FALSE(limit.allows(other, paused)) << other;
    EXPECT_FALSE(limit.allows(other, paused + Limit::kPause - seconds(1))) << other;
    EXPECT_TRUE(limit.allows(other, paused + Limit::kPause)) << other;
  }
  // Afterwards every address counts from 0.
  EXPECT_EQ(limit.remembered(), 0u);
  EXPECT_FALSE(wrongTimes(limit, "10.0.1.0", perAddress, paused + Limit::kPause).address);
}

TEST(TypedCodeLimit, TheCeilingCountsWithinItsWindow) {
  Limit limit;
  // Just under the ceiling, then the window passes: counting starts again.
  for (int i = 0; i < Limit::kWrongOverall - 1; ++i) limit.wrong("10.0.3." + std::to_string(i), kStart);
  const TimePoint next = kStart + Limit::kPause;
  EXPECT_FALSE(limit.wrong("10.0.4.1", next).everyone);
  for (int i = 2; i < Limit::kWrongOverall; ++i) EXPECT_FALSE(limit.wrong("10.0.4." + std::to_string(i), next).everyone);
  EXPECT_TRUE(limit.wrong("10.0.4.99", next).everyone);
}

TEST(TypedCodeLimit, OneGuesserNeverReachesTheCeiling) {
  Limit limit;
  // Guessing as fast as it is let, for an hour.
  TimePoint now = kStart;
  for (int round = 0; round < 12; ++round) {
    for (int i = 0; i < Limit::kWrongPerAddress; ++i) {
      ASSERT_TRUE(limit.allows("10.0.0.66", now));
      EXPECT_FALSE(limit.wrong("10.0.0.66", now).everyone);
    }
    now += Limit::kPause;
  }
  EXPECT_TRUE(limit.allows("10.0.0.2", now - seconds(1)));
}

TEST(TypedCodeLimit, TheTableKeepsTheAddressesOfTheLatestWrongCodes) {
  Limit limit;
  wrongTimes(limit, "10.0.0.9", Limit::kWrongPerAddress - 1, kStart);
  // A new window for each batch, so the ceiling stays out of the way.
  TimePoint now = kStart;
  for (std::size_t i = 0; i < Limit::kAddresses; ++i) {
    if (i % (Limit::kWrongOverall - 1) == 0) now += Limit::kPause;
    limit.wrong("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), now);
  }
  EXPECT_EQ(limit.remembered(), Limit::kAddresses);
  // The oldest address was dropped with its count: one more wrong code does not pause it.
  EXPECT_FALSE(limit.wrong("10.0.0.9", now).address);
  EXPECT_EQ(limit.remembered(), Limit::kAddresses);
}

TEST(TypedCodeLimit, APauseIsNotLengthenedByTheClockGoingBack) {
  Limit limit;
  wrongTimes(limit, "10.0.0.9", Limit::kWrongPerAddress, kStart);
  EXPECT_FALSE(limit.allows("10.0.0.9", kStart));
  EXPECT_TRUE(limit.allows("10.0.0.9", kStart - std::chrono::hours(1)));
}

}  // namespace
}  // namespace orv
