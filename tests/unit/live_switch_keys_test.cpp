// Switch keys through Shortcuts, Home Assistant and Hue, with the busy guard
// and what a press leaves in the table and in "switches.json".
#include <gtest/gtest.h>

#include <future>

#include "unit/smarthome_fixture.hpp"

namespace orv {
namespace {

using test::FakeShortcutsTool;
using test::SmartHomeTest;

// Compared with the whole error text of a refused press, so the dash and the wording must match
// exactly what the press returns.
const std::string kBusy = "still switching — wait a moment";

// Leaves `via` at its default, which is what selects Shortcuts here. A blank `off` gives the
// one-shortcut form, any other text the two-shortcut form.
Action viaShortcuts(const std::string& on, const std::string& off = "") {
  Action a;
  a.kind = "switch";
  a.name = on;
  a.offShortcut = off;
  return a;
}

// For Home Assistant the name is an entity such as "switch.fan". For Hue it is a kind and an id,
// such as "light:1" or "scene:abc".
Action via(const std::string& system, const std::string& name) {
  Action a;
  a.kind = "switch";
  a.via = system;
  a.name = name;
  return a;
}

// Each press runs through the app's real switch keys, against a fake tool that records its runs.
// `shortcutsTool()` reads `tool`, a member built after the base class, so the app must not ask for
// it before the fixture is fully constructed.
class SwitchKeys : public SmartHomeTest {
 protected:
  ShortcutsTool shortcutsTool() override { return {tool.path(), std::chrono::seconds(20)}; }
  SwitchPress pressSwitch(const std::string& keyId, const Action& a) { return app().switchKeys().press(keyId, a); }
  FakeShortcutsTool tool{dir()};
};

TEST_F(SwitchKeys, TwoShortcutFormAlternatesAndIgnoresOutput) {
  tool.prints("Lamp on", "off");  // ignored in the two-shortcut form
  // The spaces around the off name are trimmed: the recorded run is "Lamp off".
  const Action a = viaShortcuts("Lamp on", " Lamp off ");
  auto first = pressSwitch("lamp", a);
  EXPECT_TRUE(first.outcome) << first.outcome.error();
  EXPECT_TRUE(first.on);
  // The file is already written when the press returns, so no separate save or wait is needed.
  EXPECT_EQ(switchesFile(), R"({"lamp":true})");
  auto second = pressSwitch("lamp", a);
  EXPECT_FALSE(second.on);
  EXPECT_EQ(tool.runs(), (std::vector<std::string>{"Lamp on", "Lamp off"}));
  EXPECT_EQ(switchesFile(), R"({"lamp":false})");
}

// An off name of blanks counts as none, so one shortcut serves both directions and its output may
// decide the state.
TEST_F(SwitchKeys, OneShortcutFormTrustsReadableOutput) {
  const Action a = viaShortcuts("Toggle fan", "  ");
  // From an unknown state a silent press would give on. Getting off here shows that the output
  // wins over the flip.
  tool.prints("Toggle fan", "Off\n");
  auto r = pressSwitch("fan", a);  // unknown before; the output says off
  EXPECT_TRUE(r.outcome) << r.outcome.error();
  EXPECT_FALSE(r.on);
  tool.clear("Toggle fan");  // no output: the opposite of the last state
  EXPECT_TRUE(pressSwitch("fan", a).on);
  EXPECT_FALSE(pressSwitch("fan", a).on);
  EXPECT_EQ(tool.runs().size(), 3u);
}

TEST_F(SwitchKeys, FailureKeepsTheStateAndRecordsTheSentence) {
  const Action a = viaShortcuts("Toggle");
  ASSERT_TRUE(pressSwitch("k", a).on);
  // Kept to show that a failed press leaves the time of the last good state alone.
  const TimePoint at = record("k").updatedAt;
  tool.fails("Toggle", "Step 2 failed\n");
  auto r = pressSwitch("k", a);
  // The sentence is the shortcut's name in quotes plus the tool's message without its final
  // newline.
  EXPECT_EQ(r.outcome.error(), "“Toggle”: Step 2 failed");
  EXPECT_TRUE(r.on);  // the last known state
  auto rec = record("k");
  EXPECT_EQ(rec.on, true);
  EXPECT_EQ(rec.error, "“Toggle”: Step 2 failed");
  EXPECT_EQ(rec.updatedAt, at);
  EXPECT_FALSE(rec.busy);
  tool.clear("Toggle");
  // A success clears the error and flips the state kept through the failure: on before, so off is
  // saved.
  EXPECT_TRUE(pressSwitch("k", a).outcome);
  EXPECT_EQ(record("k").error, "");
  EXPECT_EQ(switchesFile(), R"({"k":false})");

  // Unknown state and a failure: off is shown.
  tool.fails("Other", "no");
  // The result needs a plain bool, so a state that is still unknown is reported as off.
  auto other = pressSwitch("other", viaShortcuts("Other"));
  EXPECT_FALSE(other.on);
  EXPECT_EQ(other.outcome.error(), "“Other”: no");
}

TEST_F(SwitchKeys, SecondPressWhileBusyIsRefusedAtOnce) {
  const Action a = viaShortcuts("Slow");
  tool.hold("Slow");
  // The task borrows `a` and the fixture. That holds even if an assertion leaves the test early,
  // because the future's destructor waits for the task.
  auto first = std::async(std::launch::async, [&] { return pressSwitch("slow", a); });
  // Once the tool has recorded its run, the first press is surely under way. Without this wait the
  // second press could come first and be the one that is held.
  ASSERT_TRUE(eventually([&] { return tool.runs().size() == 1; }));
  auto second = pressSwitch("slow", a);
  EXPECT_EQ(second.outcome.error(), kBusy);
  EXPECT_FALSE(second.on);
  EXPECT_TRUE(record("slow").busy);
  EXPECT_EQ(record("slow").error, "");  // the refusal changes nothing
  tool.release("Slow");
  auto r = first.get();
  EXPECT_TRUE(r.outcome) << r.outcome.error();
  EXPECT_TRUE(r.on);
  EXPECT_FALSE(record("slow").busy);
  // One run in all: the refused press never started the shortcut.
  EXPECT_EQ(tool.runs().size(), 1u);
}

TEST_F(SwitchKeys, HomeAssistantSwitchReadsTheStateAfterTheCall) {
  fake::FakeHA ha;
  connectHA(ha);
  ha.set("switch.fan", "off");
  ha.set("light.porch", "on");
  auto r = pressSwitch("fan", via("ha", "switch.fan"));
  EXPECT_TRUE(r.outcome) << r.outcome.error();
  EXPECT_TRUE(r.on);
  // The second read, made after the toggle, supplies the reported state. The call's own success is
  // not taken as proof of on or off.
  EXPECT_EQ(ha.requests(), (std::vector<std::string>{"GET /api/states/switch.fan",
                                                     "POST /api/services/homeassistant/toggle",
                                                     "GET /api/states/switch.fan"}));
  // The toggle works but the device then reports "unavailable". That counts as off, and the press
  // still succeeds.
  ha.afterCall("light.porch", "unavailable");
  r = pressSwitch("porch", via("ha", "light.porch"));
  EXPECT_TRUE(r.outcome) << r.outcome.error();
  EXPECT_FALSE(r.on);
  EXPECT_EQ(switchesFile(), R"({"fan":true,"porch":false})");
}

TEST_F(SwitchKeys, HomeAssistantStateReadFailingAfterTheCallIsAFailure) {
  fake::FakeHA ha;
  connectHA(ha);
  ha.set("switch.heater", "off");
  ha.goneAfterCall("switch.heater");
  auto r = pressSwitch("heater", via("ha", "switch.heater"));
  EXPECT_EQ(r.outcome.error(), "Home Assistant has no device called “switch.heater”. Edit the key and choose one of yours.");
  EXPECT_FALSE(r.on);
  EXPECT_EQ(ha.serviceCalls().size(), 1u);  // it did switch
  // The device was toggled, but its new state could not be read. The record therefore stays
  // unknown, and with nothing known no file content is saved.
  EXPECT_EQ(record("heater").on, std::nullopt);
  EXPECT_EQ(switchesFile(), "");
}

TEST_F(SwitchKeys, HueSwitchesLightsAndRecallsScenes) {
  fake::FakeHue hue;
  connectHue(hue);
  hue.addLight("1", "Desk", true);
  hue.addScene("abc", "Relax", "GroupScene", "", {"1"});
  // The light starts on, so the press turns it off.
  auto r = pressSwitch("desk", via("hue", "light:1"));
  EXPECT_TRUE(r.outcome) << r.outcome.error();
  EXPECT_FALSE(r.on);
  EXPECT_FALSE(hue.lightOn("1"));
  // Recalling a scene reports on. Light 1 belongs to the scene and was just switched off, so its
  // being lit shows the recall reached it.
  r = pressSwitch("relax", via("hue", "scene:abc"));
  EXPECT_TRUE(r.on);
  EXPECT_TRUE(hue.lightOn("1"));
  // No light 7 exists. The failed press adds no "gone" entry to the file below.
  r = pressSwitch("gone", via("hue", "light:7"));
  EXPECT_EQ(r.outcome.error(), "That Hue light, room or scene no longer exists. Edit the key and choose another.");
  EXPECT_EQ(switchesFile(), R"({"desk":false,"relax":true})");
}

}  // namespace
}  // namespace orv
