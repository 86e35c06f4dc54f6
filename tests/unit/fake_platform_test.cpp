// The recording fake desktop that the browser and program tests steer through
// files in its data folder.
#include <gtest/gtest.h>

#include "os/files.hpp"
#include "platform/fake/fake_platform.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

// Tests rewrite "testbed.json" in place, often twice within one step of the
// file clock and with the same length: every answer follows the latest text.
TEST(FakePlatform, FollowsEveryRewriteOfItsTestbedFile) {
  test::TempDir tmp;
  FakePlatform fake;
  fake.useDataFolder(tmp.path().string());
  EXPECT_EQ(fake.batteryPercent(), -1);  // no file: its own answer
  for (int round = 0; round < 50; ++round) {
    const int percent = 10 + round % 2;  // same length each time
    ASSERT_TRUE(os::writeFile(tmp / "testbed.json", "{\"battery\": " + std::to_string(percent) + "}", 0600));
    ASSERT_EQ(fake.batteryPercent(), percent) << "round " << round;
  }
  std::filesystem::remove(tmp / "testbed.json");
  EXPECT_EQ(fake.batteryPercent(), -1);
}

TEST(FakePlatform, EachCallIsInItsFileOnceItReturns) {
  test::TempDir tmp;
  FakePlatform fake;
  fake.useDataFolder(tmp.path().string());
  ASSERT_TRUE(fake.postKey(0, 0));
  EXPECT_EQ(test::readText(tmp / "platform-calls.jsonl"), "{\"call\":\"postKey\",\"code\":0,\"flags\":0}\n");
  ASSERT_TRUE(fake.postMedia(7));
  EXPECT_EQ(test::readText(tmp / "platform-calls.jsonl"),
            "{\"call\":\"postKey\",\"code\":0,\"flags\":0}\n{\"call\":\"postMedia\",\"code\":7}\n");
}

}  // namespace
}  // namespace orv
