// The live-key refresh: intervals, due keys, single refreshes and the batch
// refresh with one request per system and pass.
#include <gtest/gtest.h>

#include <future>
#include <limits>

#include "core/clock.hpp"
#include "unit/smarthome_fixture.hpp"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::FakeShortcutsTool;
using test::SmartHomeTest;

// Expected in the batch both for a light the bridge does not have and for a target that is
// malformed.
const std::string kGone = "That Hue light, room or scene no longer exists. Edit the key and choose another.";

// Builds a key that displays something. With secs left at 0 the key asks for no interval and gets
// the default of its kind.
Key liveKey(const std::string& id, const std::string& kind, const std::string& sc, std::int64_t secs = 0) {
  Key k;
  k.id = id;
  k.live = kind;
  k.shortcut = sc;
  k.seconds = secs;
  return k;
}

// With via “ha” or “hue” the name is an entity or a Hue target. With an empty via it is a
// shortcut, and then the status shortcut is the one source of the on state.
Key switchKey(const std::string& id, const std::string& via, const std::string& name, std::int64_t poll = 0,
              const std::string& status = "") {
  Key k;
  k.id = id;
  // The action has to hold a value before the lines below reach into it.
  k.action = Action{};
  k.action->kind = "switch";
  k.action->via = via;
  k.action->name = name;
  k.action->pollSeconds = poll;
  k.action->statusShortcut = status;
  return k;
}

class Refresh : public SmartHomeTest {
 protected:
  void SetUp() override {
    // Runs before anything is connected, since the connections build on what the base fixture sets
    // up. Every test here starts with both systems connected, and a test that needs a refused
    // token connects again.
    SmartHomeTest::SetUp();
    connectHA(ha);
    connectHue(hue);
  }
  // Makes the app run the fake tool, so the outputs and failures of shortcuts are set by the test
  // and each run is counted.
  ShortcutsTool shortcutsTool() override { return {tool.path(), 20s}; }
  LiveRefresh& refresh() { return app().liveRefresh(); }
  // Sets a key's record as a test's starting point.
  void preset(const std::string& id, const std::function<void(SwitchRecord&)>& change) {
    // Goes through update() and its locked table, as records may be in use by refreshes that run
    // at the same time.
    switches().update([&](SwitchTable::Locked& t) { change(t.record(id)); });
  }
  // Waits until the records of the keys were refreshed at or after the time and are idle.
  void settle(const std::vector<std::string>& ids, TimePoint since) {
    // A failed ASSERT leaves this helper but not the test that called it, so the checks after
    // settle() still run and may fail as well.
    ASSERT_TRUE(eventually([&] {
      for (const auto& id : ids) {
        auto r = record(id);
        // Busy means a refresh is still running, and an old time means the record is from an
        // earlier pass. The comparison with an empty time is needed because since may be empty
        // too; a record never refreshed would then pass the last check.
        if (r.busy || r.updatedAt == TimePoint{} || r.updatedAt < since) return false;
      }
      return true;
    }));
  }
  FakeShortcutsTool tool{dir()};
  fake::FakeHA ha;
  fake::FakeHue hue;
};

TEST_F(Refresh, IntervalsFollowTheKeyKind) {
  struct Case {
    Key key;
    std::int64_t every;
  };
  Key clock;
  clock.live = "clock";
  Key plain = switchKey("x", "", "Toggle", 30);  // no status shortcut
  // A Home Assistant reading that asks for 5 s gets the default of 60 s, while 30 s is kept.
  // Switches at Home Assistant or Hue come every 15 s at the soonest. A status shortcut is never
  // asked unless the key sets an interval, and 3 s is raised to 10 s. 0 means that the key is not
  // refreshed: there is no entity, no status shortcut, or nothing to fetch, as for the clock.
  const Case cases[] = {
      {liveKey("a", "ha", "sensor.t", 5), 60},
      {liveKey("a", "ha", "sensor.t", 30), 30},
      {liveKey("a", "ha", "", 30), 0},
      {switchKey("b", "hue", "light:1", 0), 15},
      {switchKey("b", "ha", "switch.fan", 9), 15},
      {switchKey("b", "ha", "switch.fan", 20), 20},
      {liveKey("c", "shortcut", "Weather", 0), 60},
      {liveKey("c", "shortcut", "Weather", 12), 12},
      {switchKey("d", "", "Toggle", 3, "Is it on"), 10},
      {switchKey("d", "", "Toggle", 0, "Is it on"), 0},
      {switchKey("d", "", "Toggle", 25, "Is it on"), 25},
      {plain, 0},
      {clock, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(refresh().intervalOf(c.key), c.every) << json::compact(c.key);

  // Without the tool, the keys that need it drop to 0 whatever they ask for. The Home Assistant
  // and Hue keys below keep their intervals.
  std::filesystem::remove(tool.path());  // no Shortcuts on this computer
  EXPECT_EQ(refresh().intervalOf(liveKey("c", "shortcut", "Weather")), 0);
  EXPECT_EQ(refresh().intervalOf(switchKey("d", "", "Toggle", 3, "Is it on")), 0);
  EXPECT_EQ(refresh().intervalOf(switchKey("b", "hue", "light:1")), 15);
  EXPECT_EQ(refresh().intervalOf(liveKey("a", "ha", "sensor.t")), 60);
}

TEST_F(Refresh, PassesRefreshDueKeysWithOneRequestPerSystem) {
  ha.set("sensor.temp", "21.5", "Temperature", "°C");
  ha.set("switch.fan", "on");
  hue.addLight("1", "Desk", true);
  hue.addLight("2", "Hall", false);
  // The intervals that result are 30 s for temp, 60 s for temp2, 20 s for fan and 15 s for the
  // three Hue switches. The steps below follow from these.
  useKeys({liveKey("temp", "ha", "sensor.temp", 30), liveKey("temp2", "ha", "sensor.temp", 5),
           switchKey("fan", "ha", "switch.fan", 20), switchKey("desk", "hue", "light:1"),
           switchKey("hall", "hue", "light:2"), switchKey("all", "hue", "group:0")});

  auto counts = [&] {
    return std::vector<int>{ha.count("GET /api/states"), hue.count("GET /lights"), hue.count("GET /groups")};
  };
  refresh().runPass();  // the first pass: everything is due
  EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1}));
  // The totals show that no entity or light was asked for on its own beside the shared requests.
  EXPECT_EQ(ha.requests().size(), 1u);
  EXPECT_EQ(hue.requests().size(), 2u);
  EXPECT_EQ(record("temp").text, "21.5 °C");
  EXPECT_EQ(record("fan").on, true);
  EXPECT_EQ(record("desk").on, true);
  EXPECT_EQ(record("hall").on, false);
  EXPECT_EQ(record("all").on, true);

  refresh().runPass();  // nothing due yet
  EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1}));

  // At 15 s no Home Assistant key is due, so the states are not fetched.
  clock.advance(15s);  // Hue switches (15 s)
  refresh().runPass();
  EXPECT_EQ(counts(), (std::vector<int>{1, 2, 2}));
  clock.advance(5s);  // the Home Assistant switch (20 s)
  // The change is made before the pass that should see it, so a stale “on” would show up.
  ha.set("switch.fan", "off");
  refresh().runPass();
  EXPECT_EQ(counts(), (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(record("fan").on, false);
  // The pass at 20 s received the states of all entities, but it refreshed the due fan and left
  // temp with its earlier time.
  EXPECT_EQ(record("temp").updatedAt < record("fan").updatedAt, true);
  // At 30 s temp is due, and so are the Hue switches last asked at 15 s. The fan, last asked at 20
  // s, has to wait until 40 s.
  clock.advance(10s);  // 30 s: the reading and the Hue switches again
  ha.set("sensor.temp", "21", "Temperature", "°C");
  refresh().runPass();
  EXPECT_EQ(counts(), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(record("temp").text, "21 °C");
  // The answer of this pass already held 21, yet temp2 keeps its old text because it is not due
  // before 60 s.
  EXPECT_EQ(record("temp2").text, "21.5 °C");  // asked for every 5 s: comes every 60 s
  clock.advance(30s);
  // Starts the count anew, so the last check sees this pass alone: temp, temp2 and fan are all due
  // at 60 s and share one request.
  ha.clearLog();
  ha.set("sensor.temp", "22", "Temperature", "°C");
  refresh().runPass();
  EXPECT_EQ(record("temp2").text, "22 °C");
  EXPECT_EQ(ha.count("GET /api/states"), 1);
}

// A hand-edited layout is not checked on start: an interval too long to count
// in nanoseconds still means "rarely", not "every pass".
TEST_F(Refresh, HugeIntervalsAreNotDueAgain) {
  ha.set("sensor.temp", "21");
  hue.addLight("1", "Desk", true);
  constexpr auto huge = std::numeric_limits<std::int64_t>::max();
  useKeys({liveKey("temp", "ha", "sensor.temp", huge), switchKey("desk", "hue", "light:1", huge)});
  refresh().runPass();
  // A day is far beyond the 60 s and 15 s defaults, so falling back to those would also show up as
  // a second request.
  clock.advance(24h);
  refresh().runPass();
  EXPECT_EQ(ha.count("GET /api/states"), 1);
  EXPECT_EQ(hue.count("GET /lights"), 1);
}

TEST_F(Refresh, BatchResultsPerKind) {
  ha.set("sensor.power", "1", "Power", "W");
  ha.set("binary_sensor.door", "on");
  ha.set("binary_sensor.window", "off");
  ha.set("sensor.mode", "Heating active");
  ha.set("switch.tv", "unavailable");
  ha.set("alarm_control_panel.home", "armed_home");
  hue.addLight("1", "Desk", false);
  hue.addGroup("3", "Office", "Room", {"1"});
  // Gives the key a known state, to show that a failed refresh adds an error and leaves the last
  // state alone.
  preset("gone", [](SwitchRecord& r) { r.on = true; });
  // The keys are handed over directly, so no interval plays a part and all twelve are refreshed at
  // once.
  refresh().refreshSmartAll({{"power", liveKey("power", "ha", "sensor.power")},
                   {"door", liveKey("door", "ha", "binary_sensor.door")},
                   {"window", liveKey("window", "ha", "binary_sensor.window")},
                   {"mode", liveKey("mode", "ha", "sensor.mode")},
                   {"tv", switchKey("tv", "ha", "switch.tv")},
                   {"alarm", switchKey("alarm", "ha", "alarm_control_panel.home")},
                   {"gone", switchKey("gone", "ha", "switch.deleted")},
                   {"desk", switchKey("desk", "hue", "light:1")},
                   {"office", switchKey("office", "hue", " group:3 ")},
                   {"scene", switchKey("scene", "hue", "scene:abc")},
                   {"nolight", switchKey("nolight", "hue", "light:9")},
                   {"bad", switchKey("bad", "hue", "lamp")}});
  // Fields without a value are left out. Live keys get a text, and an on state where the reading
  // gives one: “Heating active” counts as on, while “1 W” gives none. Switches get a state and no
  // text; an armed alarm is on and an unavailable switch is off. The malformed target “lamp” gets
  // the same sentence as the missing light.
  EXPECT_EQ(json::compact(switches().snapshot()),
            R"({"alarm":{"on":true},)"
            R"("bad":{"err":")" + kGone + R"("},)"
            R"("desk":{"on":false},)"
            R"("door":{"on":true,"text":"Yes"},)"
            R"("gone":{"on":true,"err":"Home Assistant has no device called “switch.deleted”. Edit the key and choose one of yours."},)"
            R"("mode":{"on":true,"text":"Heating active"},)"
            R"("nolight":{"err":")" + kGone + R"("},)"
            R"("office":{"on":false},)"
            R"("power":{"text":"1 W"},)"
            R"("scene":{"err":"a scene has no on / off state"},)"
            R"("tv":{"on":false},)"
            R"("window":{"on":false,"text":"No"}})");
  EXPECT_EQ(ha.requests().size(), 1u);
  // Twelve keys cost three requests: one to Home Assistant and two to the bridge, for lights and
  // for groups.
  EXPECT_EQ(hue.requests().size(), 2u);
}

TEST_F(Refresh, FailedFetchGivesEveryKeyOfThatSystemTheSentence) {
  // Breaks Home Assistant alone, so the Hue key in the same batch shows whether one failing system
  // affects the other.
  connectHA(ha.url(), "wrong");
  hue.addLight("1", "Desk", true);
  // These starting values let the checks below tell “error added” from “record replaced”.
  preset("fan", [](SwitchRecord& r) { r.on = true; });
  preset("temp", [](SwitchRecord& r) { r.text = "20 °C"; });
  refresh().refreshSmartAll({{"fan", switchKey("fan", "ha", "switch.fan")},
                   {"temp", liveKey("temp", "ha", "sensor.temp")},
                   {"desk", switchKey("desk", "hue", "light:1")}});
  const std::string token =
      "Home Assistant did not accept the access token. Make a new long-lived access token and connect again.";
  EXPECT_EQ(record("fan").error, token);
  EXPECT_EQ(record("fan").on, true);
  EXPECT_EQ(record("temp").error, token);
  EXPECT_EQ(record("temp").text, "20 °C");
  EXPECT_EQ(record("desk").on, true);
  EXPECT_EQ(record("desk").error, "");
}

TEST_F(Refresh, SwitchesFileIsWrittenOnlyOnChange) {
  hue.addLight("1", "Desk", true);
  const std::vector<std::pair<std::string, Key>> keys = {{"desk", switchKey("desk", "hue", "light:1")}};
  refresh().refreshSmartAll(keys);
  EXPECT_EQ(switchesFile(), R"({"desk":true})");
  // With the file gone, its return would prove a write, even one with the same content.
  std::filesystem::remove(dir() / "switches.json");
  refresh().refreshSmartAll(keys);  // same state: no write
  EXPECT_FALSE(std::filesystem::exists(dir() / "switches.json"));
  // Adding the light again under the same id replaces its state.
  hue.addLight("1", "Desk", false);
  refresh().refreshSmartAll(keys);
  EXPECT_EQ(switchesFile(), R"({"desk":false})");
}

TEST_F(Refresh, BusyKeysAreLeftToTheirPress) {
  ha.set("switch.fan", "off");
  const Key fan = switchKey("fan", "ha", "switch.fan");
  // The closed gate holds the service call at the server, which keeps the press unfinished and the
  // key busy for as long as the test needs.
  ha.serviceGate.close();
  // The press needs a thread of its own, as it does not return before the gate opens.
  auto press = std::async(std::launch::async, [&] { return app().switchKeys().press("fan", *fan.action); });
  // Once a call is held at the gate, the press is known to be under way. Refreshing earlier could
  // meet a key that is not busy yet.
  ASSERT_TRUE(ha.serviceGate.waitForHeld());

  ha.set("sensor.t", "5");
  refresh().refreshSmartAll({{"fan", fan}, {"t", liveKey("t", "ha", "sensor.t")}});
  EXPECT_TRUE(record("fan").busy);
  // An empty time shows that the batch did not touch the busy record, though the other key of the
  // same batch was refreshed.
  EXPECT_EQ(record("fan").updatedAt, TimePoint{});
  EXPECT_EQ(record("t").text, "5");
  refresh().refreshKey("fan", fan);  // a single refresh stays away too
  // The one lookup belongs to the press itself; a refresh that did not stay away would have made
  // it two.
  EXPECT_EQ(ha.count("GET /api/states/switch.fan"), 1);

  // Opened after the checks above, because they need the press to be still unfinished.
  ha.serviceGate.open();
  auto r = press.get();
  EXPECT_TRUE(r.outcome) << r.outcome.error();
  EXPECT_TRUE(r.on);
  EXPECT_EQ(record("fan").on, true);
  EXPECT_FALSE(record("fan").busy);
}

TEST_F(Refresh, SingleSmartRefreshes) {
  ha.set("sensor.temp", "19.75", "Temp", "°C");
  ha.set("switch.fan", "on");
  hue.addLight("1", "Desk", false);
  refresh().refreshKey("temp", liveKey("temp", "ha", "sensor.temp"));
  refresh().refreshKey("fan", switchKey("fan", "ha", "switch.fan"));
  refresh().refreshKey("desk", switchKey("desk", "hue", "light:1"));
  refresh().refreshKey("scene", switchKey("scene", "hue", "scene:x"));
  EXPECT_EQ(json::compact(switches().snapshot()),
            R"({"desk":{"on":false},"fan":{"on":true},"scene":{"err":"a scene has no on / off state"},)"
            R"("temp":{"text":"19.75 °C"}})");
  // A single refresh asks for its own entity and does not fetch the states of all.
  EXPECT_EQ(ha.requests(), (std::vector<std::string>{"GET /api/states/sensor.temp", "GET /api/states/switch.fan"}));
  // The file holds known on states alone, so the reading with a unit and the scene without a state
  // are missing from it.
  EXPECT_EQ(switchesFile(), R"({"desk":false,"fan":true})");
}

TEST_F(Refresh, ShortcutKeysShowTheirOutputAndStatus) {
  tool.prints("Weather", "Sunny with a light breeze from the west\nsecond line");
  tool.prints("Door open", "yes");
  refresh().refreshKey("weather", liveKey("weather", "shortcut", "Weather"));
  refresh().refreshKey("door", liveKey("door", "shortcut", "Door open"));
  // Just the first line is used, and it is cut to 23 characters plus the ellipsis.
  EXPECT_EQ(record("weather").text, "Sunny with a light bree…");
  EXPECT_EQ(record("weather").on, std::nullopt);
  // The output “yes” is understood as on, while the weather text above gives no state.
  EXPECT_EQ(record("door").on, true);
  EXPECT_EQ(switchesFile(), "");  // live keys do not write the file

  const Key lamp = switchKey("lamp", "", "Toggle", 10, "Lamp state");
  preset("lamp", [](SwitchRecord& r) { r.on = true; });
  tool.prints("Lamp state", "on");
  refresh().refreshKey("lamp", lamp);
  EXPECT_EQ(switchesFile(), "");  // no change: nothing written
  // “maybe” means neither on nor off, so the check below expects the state known before.
  tool.prints("Lamp state", "maybe");
  refresh().refreshKey("lamp", lamp);
  EXPECT_EQ(record("lamp").on, true);
  // The capital letter is deliberate: status words are read without regard to case.
  tool.prints("Lamp state", "Off");
  refresh().refreshKey("lamp", lamp);
  EXPECT_EQ(record("lamp").on, false);
  EXPECT_EQ(switchesFile(), R"({"door":true,"lamp":false})");  // every known state is kept

  // The error names the shortcut that failed, and the state known before stays.
  tool.fails("Lamp state", "The device did not answer");
  refresh().refreshKey("lamp", lamp);
  EXPECT_EQ(record("lamp").error, "“Lamp state”: The device did not answer");
  EXPECT_EQ(record("lamp").on, false);
  // One run each for the weather and the door, and four for the lamp, the failed one included.
  EXPECT_EQ(tool.runs().size(), 6u);
}

TEST_F(Refresh, PassStartsShortcutRefreshesOnTheirOwn) {
  ha.set("sensor.t", "3");
  std::filesystem::path file = dir() / "switches.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // anything below can read it.
  std::ofstream(file) << R"({"lamp":true})";
  // Weather and lamp both come every 10 s, as the 3 s of the lamp are raised. The reading t comes
  // every 60 s, and plain has no status to ask for.
  useKeys({liveKey("weather", "shortcut", "Weather", 10), switchKey("lamp", "", "Toggle", 3, "Lamp state"),
           switchKey("plain", "", "Toggle"), liveKey("t", "ha", "sensor.t")});
  tool.prints("Weather", "Rain");
  tool.prints("Lamp state", "off");
  refresh().runPass();
  // runPass() does not wait for shortcuts, so the test has to. The empty time accepts any finished
  // refresh.
  settle({"weather", "lamp"}, TimePoint{});
  EXPECT_EQ(record("weather").text, "Rain");
  EXPECT_EQ(record("lamp").on, false);
  EXPECT_EQ(record("t").text, "3");
  // The bare reading 3 counts as on, so t is in the file too, while “19.75 °C” in the test above
  // gave no state. The lamp's change to off brings its new state into the file.
  EXPECT_EQ(switchesFile(), R"({"lamp":false,"t":true})");
  auto runs = tool.runs();
  // The two shortcuts run independently of each other, so the order in which they were logged is
  // not fixed.
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, (std::vector<std::string>{"Lamp state", "Weather"}));
  // Every key the loop looked at has a record; the plain switch is not looked at.
  EXPECT_EQ(switches().snapshot().count("plain"), 0u);

  clock.advance(10s);
  // Taken after the advance and before the pass. A record refreshed at exactly this time counts as
  // new in settle(), while those of the first pass are 10 s older.
  const TimePoint before = clock.now();
  refresh().runPass();
  settle({"weather", "lamp"}, before);
  // Two runs from each pass; the Home Assistant reading and the plain switch add none.
  EXPECT_EQ(tool.runs().size(), 4u);
}

}  // namespace
}  // namespace orv
