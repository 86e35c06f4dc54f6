// Switch keys through Shortcuts, Home Assistant and Hue, with the busy guard
// and what a press leaves in the table and in "switches.json".
#include <gtest/gtest.h>

#include <future>

#include "actions/shortcuts.hpp"
#include "live/switch_keys.hpp"
#include "unit/smarthome_fixture.hpp"

namespace orv {
namespace {

using test::FakeShortcutsTool;
using test::SmartHomeTest;

const std::string kBusy = "still switching — wait a moment";

Action viaShortcuts(const std::string& on, const std::string& off = "") {
  Action a;
  a.kind = "switch";
  a.name = on;
  a.offShortcut = off;
  return a;
}

Action via(const std::string& system, const std::string& name) {
  Action a;
  a.kind = "switch";
  a.via = system;
  a.name = name;
  return a;
}

class SwitchKeys : public SmartHomeTest {
 protected:
  void SetUp() override {
    SmartHomeTest::SetUp();
    setShortcutsTool(tool.path(), std::chrono::seconds(20));
  }
  void TearDown() override {
    setShortcutsTool("/usr/bin/shortcuts");
    SmartHomeTest::TearDown();
  }
  FakeShortcutsTool tool{dir()};
};

TEST_F(SwitchKeys, TwoShortcutFormAlternatesAndIgnoresOutput) {
  tool.prints("Lamp on", "off");  // ignored in the two-shortcut form
  const Action a = viaShortcuts("Lamp on", " Lamp off ");
  auto first = pressSwitch("lamp", a);
  EXPECT_EQ(first.err, std::nullopt);
  EXPECT_TRUE(first.value);
  EXPECT_EQ(switchesFile(), R"({"lamp":true})");
  auto second = pressSwitch("lamp", a);
  EXPECT_FALSE(second.value);
  EXPECT_EQ(tool.runs(), (std::vector<std::string>{"Lamp on", "Lamp off"}));
  EXPECT_EQ(switchesFile(), R"({"lamp":false})");
}

TEST_F(SwitchKeys, OneShortcutFormTrustsReadableOutput) {
  const Action a = viaShortcuts("Toggle fan", "  ");
  tool.prints("Toggle fan", "Off\n");
  auto r = pressSwitch("fan", a);  // unknown before; the output says off
  EXPECT_EQ(r.err, std::nullopt);
  EXPECT_FALSE(r.value);
  tool.clear("Toggle fan");  // no output: the opposite of the last state
  EXPECT_TRUE(pressSwitch("fan", a).value);
  EXPECT_FALSE(pressSwitch("fan", a).value);
  EXPECT_EQ(tool.runs().size(), 3u);
}

TEST_F(SwitchKeys, FailureKeepsTheStateAndRecordsTheSentence) {
  const Action a = viaShortcuts("Toggle");
  ASSERT_TRUE(pressSwitch("k", a).value);
  const TimePoint at = record("k").at;
  tool.fails("Toggle", "Step 2 failed\n");
  auto r = pressSwitch("k", a);
  EXPECT_EQ(r.err, "“Toggle”: Step 2 failed");
  EXPECT_TRUE(r.value);  // the last known state
  auto rec = record("k");
  EXPECT_EQ(rec.on, true);
  EXPECT_EQ(rec.err, "“Toggle”: Step 2 failed");
  EXPECT_EQ(rec.at, at);
  EXPECT_FALSE(rec.busy);
  tool.clear("Toggle");
  EXPECT_EQ(pressSwitch("k", a).err, std::nullopt);
  EXPECT_EQ(record("k").err, "");
  EXPECT_EQ(switchesFile(), R"({"k":false})");

  // Unknown state and a failure: off is shown.
  tool.fails("Other", "no");
  auto other = pressSwitch("other", viaShortcuts("Other"));
  EXPECT_FALSE(other.value);
  EXPECT_EQ(other.err, "“Other”: no");
}

TEST_F(SwitchKeys, SecondPressWhileBusyIsRefusedAtOnce) {
  const Action a = viaShortcuts("Slow");
  tool.hold("Slow");
  auto first = std::async(std::launch::async, [&] { return pressSwitch("slow", a); });
  ASSERT_TRUE(eventually([&] { return tool.runs().size() == 1; }));
  auto second = pressSwitch("slow", a);
  EXPECT_EQ(second.err, kBusy);
  EXPECT_FALSE(second.value);
  EXPECT_TRUE(record("slow").busy);
  EXPECT_EQ(record("slow").err, "");  // the refusal changes nothing
  tool.release("Slow");
  auto r = first.get();
  EXPECT_EQ(r.err, std::nullopt);
  EXPECT_TRUE(r.value);
  EXPECT_FALSE(record("slow").busy);
  EXPECT_EQ(tool.runs().size(), 1u);
}

TEST_F(SwitchKeys, HomeAssistantSwitchReadsTheStateAfterTheCall) {
  fake::FakeHA ha;
  connectHA(ha);
  ha.set("switch.fan", "off");
  ha.set("light.porch", "on");
  auto r = pressSwitch("fan", via("ha", "switch.fan"));
  EXPECT_EQ(r.err, std::nullopt);
  EXPECT_TRUE(r.value);
  EXPECT_EQ(ha.requests(), (std::vector<std::string>{"GET /api/states/switch.fan",
                                                     "POST /api/services/homeassistant/toggle",
                                                     "GET /api/states/switch.fan"}));
  ha.afterCall("light.porch", "unavailable");
  r = pressSwitch("porch", via("ha", "light.porch"));
  EXPECT_EQ(r.err, std::nullopt);
  EXPECT_FALSE(r.value);
  EXPECT_EQ(switchesFile(), R"({"fan":true,"porch":false})");
}

TEST_F(SwitchKeys, HomeAssistantStateReadFailingAfterTheCallIsAFailure) {
  fake::FakeHA ha;
  connectHA(ha);
  ha.set("switch.heater", "off");
  ha.goneAfterCall("switch.heater");
  auto r = pressSwitch("heater", via("ha", "switch.heater"));
  EXPECT_EQ(r.err, "Home Assistant has no device called “switch.heater”. Edit the key and choose one of yours.");
  EXPECT_FALSE(r.value);
  EXPECT_EQ(ha.serviceCalls().size(), 1u);  // it did switch
  EXPECT_EQ(record("heater").on, std::nullopt);
  EXPECT_EQ(switchesFile(), "");
}

TEST_F(SwitchKeys, HueSwitchesLightsAndRecallsScenes) {
  fake::FakeHue hue;
  connectHue(hue);
  hue.addLight("1", "Desk", true);
  hue.addScene("abc", "Relax", "GroupScene", "", {"1"});
  auto r = pressSwitch("desk", via("hue", "light:1"));
  EXPECT_EQ(r.err, std::nullopt);
  EXPECT_FALSE(r.value);
  EXPECT_FALSE(hue.lightOn("1"));
  r = pressSwitch("relax", via("hue", "scene:abc"));
  EXPECT_TRUE(r.value);
  EXPECT_TRUE(hue.lightOn("1"));
  r = pressSwitch("gone", via("hue", "light:7"));
  EXPECT_EQ(r.err, "That Hue light, room or scene no longer exists. Edit the key and choose another.");
  EXPECT_EQ(switchesFile(), R"({"desk":false,"relax":true})");
}

}  // namespace
}  // namespace orv
