// The switch-state table, "switches.json", and the on/off rules.
#include <gtest/gtest.h>

#include "live/switches.hpp"
#include "os/files.hpp"
#include "unit/smarthome_fixture.hpp"

namespace orv {
namespace {

using test::SmartHomeTest;

// Each row pairs a text with on, off or unknown. A number, alone or followed by a percent sign, is
// on when above zero. Otherwise whole words decide and the last known one wins: "Lights on, fan
// off" is off, while "online" holds no known word.
TEST(ParseOnOff, NumbersWordsAndUnreadableText) {
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"  ON ", true},
      {"Off", false},
      {"", std::nullopt},
      {"   \t", std::nullopt},
      {"42", true},
      {"0", false},
      {"-3.5", false},
      {"0.0 %", false},
      {"75 %", true},
      {"12.5", true},
      {"+5", std::nullopt},
      {"The door is open", true},
      {"Lights on, fan off", false},
      {"21.5 °C", std::nullopt},
      {"on\noff", true},
      {"  \nyes", true},           // the text is trimmed before its first line is taken
      {"maybe\non", std::nullopt},  // only the first line counts
      {"Status: UNLOCKED!", true},
      {"disarmed", false},
      {"armed_away", true},
      {"online", std::nullopt},
      {"2.", std::nullopt},
      {"0.001", true},
      {"-0.5%", false},
      {"-0", false},
      {"5\t%", true},
  };
  // The failing text is printed in quotes so that blanks and line breaks in it can be seen.
  for (const auto& [text, want] : cases) EXPECT_EQ(parseOnOff(text), want) << '"' << text << '"';

  // A Shortcut may print one very long line.
  EXPECT_EQ(parseOnOff(std::string(300000, '7')), true);
  // This value is about 10 to the power of -1001, which a double rounds to zero. It must still
  // count as above zero, so the digits matter and not a converted number.
  EXPECT_EQ(parseOnOff("0." + std::string(1000, '0') + "1"), true);
  // Both words are known and the later one decides, however far apart they stand.
  EXPECT_EQ(parseOnOff("off " + std::string(300000, '-') + " on"), true);
  EXPECT_EQ(parseOnOff(std::string(300000, 'x')), std::nullopt);
}

// Case is ignored, as "LOCKED" and "Unavailable" show, and an empty state is off.
TEST(HomeAssistantIsOn, OffStatesAndEverythingElse) {
  for (const char* off : {"", "off", "Unavailable", "not_home", "closing", "standby", "LOCKED", "idle"})
    EXPECT_FALSE(homeAssistantIsOn(off)) << off;
  // A state outside the off list counts as on, even one that names no switch position, such as
  // "heat" or "23.5".
  for (const char* on : {"on", "open", "playing", "armed_home", "heat", "unlocked", "23.5"})
    EXPECT_TRUE(homeAssistantIsOn(on)) << on;
}

// The fixture has the same name as the class it tests, so the tests must write `orv::SwitchTable`
// to reach the real table.
class SwitchTable : public SmartHomeTest {
 protected:
  std::string file() { return (dir() / "switches.json").string(); }
  // ASSERT_TRUE needs a function returning void. A failure leaves this helper but not the calling
  // test.
  void writeFile(const std::string& text) { ASSERT_TRUE(os::writeFile(file(), text, 0600)); }
  // Runs change with the table's lock held.
  template <class Change>
  void locked(Change&& change) {
    // The `Locked` reference is for use inside the callback, while the lock is held, so the tests
    // make their checks on records in there.
    switches().update([&](orv::SwitchTable::Locked& t) { change(t); });
  }
  std::string readFile() { return test::readText(file()); }
};

TEST_F(SwitchTable, FirstLookupLoadsTheFileOnce) {
  writeFile(R"({"lamp":true,"fan":false})");
  // The file already exists here, yet the snapshot is empty: taking one does not trigger the load,
  // the first update does.
  EXPECT_TRUE(switches().snapshot().empty());  // the state poll does not load
  locked([](orv::SwitchTable::Locked& t) {
    EXPECT_EQ(t.record("lamp").on, true);
    EXPECT_EQ(t.record("lamp").updatedAt, TimePoint{});  // due at once
  });
  // Rewritten after the load to show it is not read again: "lamp" keeps its old value and "late"
  // stays unknown.
  writeFile(R"({"lamp":false,"late":true})");
  locked([](orv::SwitchTable::Locked& t) {
    EXPECT_EQ(t.record("lamp").on, true);
    EXPECT_EQ(t.record("fan").on, false);
    EXPECT_EQ(t.record("late").on, std::nullopt);
  });
}

TEST_F(SwitchTable, MalformedFileGivesAnEmptyTable) {
  // One bad value discards the whole file. In the first text "lamp" is valid, but is lost because
  // "fan" holds a number.
  for (const char* text : {R"({"lamp":true,"fan":1})", "[true]", "not json", R"({"lamp":null})"}) {
    writeFile(text);
    // Loading happens once per table, so each text needs a new one.
    orv::SwitchTable fresh(file(), log);
    fresh.update([&](orv::SwitchTable::Locked& t) { EXPECT_EQ(t.record("lamp").on, std::nullopt) << text; });
  }
}

TEST_F(SwitchTable, SaveWritesKnownStatesSortedAndOwnerOnly) {
  locked([](orv::SwitchTable::Locked& t) {
    // Set in the order b, a, so the sorted output below cannot come from insertion order.
    t.record("b").on = false;
    t.record("a").on = true;
    t.record("c").text = "21 °C";  // unknown on/off: not stored
    t.record("d").error = "failed";
    t.save();
  });
  EXPECT_EQ(readFile(), R"({"a":true,"b":false})");
  EXPECT_EQ(test::modeOf(file()), 0600u);
}

TEST_F(SwitchTable, SnapshotWritesOnlyWhatIsKnown) {
  locked([&](orv::SwitchTable::Locked& t) {
    // Asking for a record creates it, so even an untouched key appears in the snapshot, as an
    // empty object.
    t.record("empty");
    auto& r = t.record("full");
    r.on = false;
    r.text = "21 °C";
    r.error = "Home Assistant answered 500 Internal Server Error";
    r.busy = true;
    // Set although the expected JSON has no time in it: the update time stays inside the table.
    r.updatedAt = clock.now();
  });
  EXPECT_EQ(json::compact(switches().snapshot()),
            R"({"empty":{},"full":{"on":false,"text":"21 °C","err":"Home Assistant answered 500 Internal Server Error","busy":true}})");
}

}  // namespace
}  // namespace orv
