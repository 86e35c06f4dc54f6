// Key actions of the kinds "ha", "hue" and "switch" reach the smart-home clients.
#include <gtest/gtest.h>

#include "unit/smarthome_fixture.hpp"

namespace orv {
namespace {

using test::SmartHomeTest;

// Feeds actions written as JSON to the app's runner and checks what arrives at a fake Home
// Assistant and a fake Hue bridge. The helper decodes one action; text that does not decode is
// recorded as a failure, yet the action is still returned and the test goes on.
Action parse(const std::string& text) {
  Action a;
  EXPECT_TRUE(json::decode(text, a)) << text;
  return a;
}

TEST_F(SmartHomeTest, RunnerKindsReachHomeAssistantAndTheBridge) {
  fake::FakeHA ha;
  fake::FakeHue hue;
  connectHA(ha);
  connectHue(hue);
  ha.set("light.desk", "off");
  hue.addLight("1", "Desk", false);

  ActionRunner& runner = app().runner();
  EXPECT_TRUE(runner.run(parse(R"({"t":"ha","name":"light.desk","text":"50%"})")));
  EXPECT_TRUE(runner.run(parse(R"({"t":"switch","via":"ha","name":"light.desk"})")));
  auto calls = ha.serviceCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, "light/turn_on");
  EXPECT_EQ(calls[0].second, R"({"entity_id":"light.desk","brightness_pct":50})");
  EXPECT_EQ(calls[1].first, "homeassistant/toggle");

  EXPECT_TRUE(runner.run(parse(R"({"t":"hue","name":"light:1","text":"50"})")));
  // Hue brightness ends at 254, so 50 percent is 127. Setting a level also leaves the light on,
  // which is why the toggle that follows must end with it off.
  EXPECT_EQ(hue.lightBri("1"), 127);
  EXPECT_TRUE(runner.run(parse(R"({"t":"switch","via":"hue","name":"light:1"})")));
  EXPECT_FALSE(hue.lightOn("1"));
  EXPECT_EQ(runner.run(parse(R"({"t":"hue","name":"light:9"})")).error(),
            "That Hue light, room or scene no longer exists. Edit the key and choose another.");

  // The runner leaves the switch table alone.
  EXPECT_TRUE(switches().snapshot().empty());
}

}  // namespace
}  // namespace orv
