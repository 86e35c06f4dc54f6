// The data folder: first start, load rules, saving with backups, broken files.
#include <gtest/gtest.h>

#include <regex>

#include "core/clock.hpp"
#include "core/codes.hpp"
#include "core/starter.hpp"
#include "core/store.hpp"
#include "fakes/test_clock.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

namespace fs = std::filesystem;
using test::modeOf;
using test::readText;

// Runs a real store over files in a temporary folder and checks that disk and memory agree after a
// load or a save. A test plants files with write(), calls load(), then reads the result through
// deck() and settingsOnDisk(), or edits with change() and stores with saveDeck(). Store and log
// share one test clock, which decides the day in backup names. The fixture hides the class under
// test by name, so that one is written orv::Store here. The Codes and Stamps tests at the end need
// no folder and check the code makers and time formats directly.
class Store : public ::testing::Test {
 protected:
  test::TempDir tmp;
  // Not created here, so the first-start test also covers making the folder. Members are built in
  // declaration order: env and store read dir, and the store takes clock and log, so these must
  // stay above it.
  fs::path dir = tmp / "data";
  test::ScopedEnv env{"ORV_DATA", dir.string()};
  test::TestClock clock;
  Log log{clock};
  orv::Store store{dir, clock, log};

  // Returned by value: an edit to the result never reaches the store; change() is for that.
  Deck deck() { return store.deckCopy(); }
  Result<> saveDeck() {
    // The result of the callback comes back through update, so a failed save is seen by the test.
    return store.update([](orv::Store::Locked& s) { return s.saveDeck(); });
  }
  // Changes the layout in memory.
  template <class Change>
  void change(Change&& c) {
    // Nothing is written here: a test that wants the change on disk calls saveDeck() afterwards.
    store.update([&](orv::Store::Locked& s) { c(s.deck); });
  }

  // ASSERT_TRUE leaves with a plain return, so this must be void; a failed write marks the test as
  // failed, but the calling test runs on.
  void write(const std::string& name, const std::string& text) {
    // Tests plant files before the first load(), when the folder does not exist yet; an existing
    // folder is no error.
    fs::create_directories(dir);
    ASSERT_TRUE(os::writeFile(dir / name, text, 0600));
  }
  // The text of the copy kept aside of a broken file ("" when there is none).
  std::string keptCopy(const std::string& name) {
    // The part of the name after the prefix is left open. Only this folder is searched, not
    // Backups, and with several copies whichever the iterator meets first is returned.
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with(name + ".broken-")) return readText(e.path());
    return "";
  }
  // Decodes the file afresh, so a check on it proves what was written, not what the store
  // remembers. EXPECT is used because ASSERT cannot return from a function with a value.
  Settings settingsOnDisk() {
    Settings s;
    EXPECT_TRUE(json::decode(readText(dir / "settings.json"), s));
    return s;
  }
};

TEST_F(Store, FirstStartWritesSettingsLayoutAndBackup) {
  ASSERT_TRUE(store.load());
  EXPECT_EQ(modeOf(dir), 0700u);

  const std::string settings = readText(dir / "settings.json");
  // A device list that was never set is written as null; one read as [] stays [], as the next test
  // shows.
  EXPECT_TRUE(std::regex_match(settings, std::regex("\\{\n \"port\": 8851,\n \"devices\": null,\n"
                                                    " \"pairCode\": \"[0-9a-f]{16}\",\n"
                                                    " \"shortCode\": \"[0-9]{6}\"\n\\}")))
      << settings;
  EXPECT_EQ(modeOf(dir / "settings.json"), 0600u);

  const std::string deck = readText(dir / "deck.json");
  Deck stored;
  ASSERT_TRUE(json::decode(deck, stored));
  EXPECT_EQ(stored.version, 1);
  ASSERT_EQ(stored.profiles.size(), 3u);
  EXPECT_EQ(stored.profiles[0].id, "home");
  EXPECT_EQ(stored.profiles[1].id, "calls");
  EXPECT_EQ(stored.profiles[2].id, "office");
  EXPECT_FALSE(stored.saved.empty());
  // The time of saving differs per run, so it is taken over from the file before the texts are
  // compared byte for byte.
  Deck expected = starterDeck();
  expected.saved = stored.saved;
  EXPECT_EQ(deck, json::indented(expected));  // member order and one-space indentation
  // The comparison above uses the same writer on both sides and would miss a change of format;
  // these 30 literal characters pin it.
  EXPECT_EQ(deck.substr(0, 30), "{\n \"version\": 1,\n \"profiles\": ");
  EXPECT_EQ(modeOf(dir / "deck.json"), 0600u);

  const fs::path backup = dir / "Backups" / ("deck-" + localDate(clock.now()) + ".json");
  EXPECT_EQ(readText(backup), deck);
  EXPECT_EQ(modeOf(dir / "Backups"), 0700u);
  EXPECT_EQ(modeOf(backup), 0600u);
  EXPECT_FALSE(fs::exists(dir / "deck.json.tmp"));
}

TEST_F(Store, LoadRulesFillWhatIsMissing) {
  // Each value but devices breaks a rule: port 0, a five-byte short code, an empty pair code and
  // an unknown member, which must not stop the load.
  write("settings.json", R"({"port":0,"shortCode":"12345","pairCode":"","devices":[],"extra":1})");
  ASSERT_TRUE(store.load());
  Settings s = settingsOnDisk();
  EXPECT_EQ(s.port, 8851);
  EXPECT_EQ(s.shortCode.size(), 6u);
  EXPECT_NE(s.shortCode, "12345");
  EXPECT_EQ(s.pairCode.size(), 16u);
  EXPECT_NE(readText(dir / "settings.json").find("\"devices\": []"), std::string::npos);

  // The second load() on the same store must read the file again. The pair code has six bytes, not
  // 16, and stays: it is filled in when empty, not when its length is unusual.
  write("settings.json", R"({"port":9000,"shortCode":"abc-de","pairCode":"keepme"})");
  ASSERT_TRUE(store.load());
  s = settingsOnDisk();
  EXPECT_EQ(s.port, 9000);
  EXPECT_EQ(s.shortCode, "abc-de");  // six bytes of any kind are kept
  EXPECT_EQ(s.pairCode, "keepme");
}

TEST_F(Store, LayoutWithoutProfilesIsReplacedByTheStarter) {
  // Readable JSON, but without a profile there is nothing to show, so the three starter profiles
  // take its place.
  write("deck.json", R"({"version":2,"profiles":[]})");
  ASSERT_TRUE(store.load());
  EXPECT_EQ(deck().profiles.size(), 3u);
  EXPECT_TRUE(fs::exists(dir / "deck.json"));
}

TEST_F(Store, StoredLayoutIsUsedAsItIs) {
  // Not validated at load: a grid of 20 columns stays.
  write("deck.json", R"({"version":5,"profiles":[{"id":"x","name":"X","cols":20,"rows":1,"pages":null}],"follow":true})");
  ASSERT_TRUE(store.load());
  EXPECT_EQ(deck().version, 5);
  EXPECT_EQ(deck().profiles[0].columns, 20);
  EXPECT_TRUE(deck().follow);
  // Loading adds no time of saving; a layout stored without one keeps it empty.
  EXPECT_TRUE(deck().saved.empty());
}

TEST_F(Store, BrokenFilesAreKeptBeforeBeingReplaced) {
  const std::string brokenSettings = R"({"port": 9100, "pairCode": )";  // cut short
  const std::string brokenDeck = R"({"profiles": [{"id": "mine", "cols": "six"}]})";  // wrong type
  write("settings.json", brokenSettings);
  write("deck.json", brokenDeck);
  ASSERT_TRUE(store.load());
  EXPECT_EQ(keptCopy("settings.json"), brokenSettings);
  EXPECT_EQ(keptCopy("deck.json"), brokenDeck);
  // A wrong type in one member discards the whole layout, while settings keep what was read up to
  // the fault.
  EXPECT_EQ(deck().profiles[0].id, "home");
  EXPECT_EQ(settingsOnDisk().port, 9100);  // read before the fault
}

TEST_F(Store, LayoutCutShortIsKeptAsideAndTheStarterStored) {
  Deck mine = starterDeck();
  mine.profiles[0].name = "Mine";
  const std::string whole = json::indented(mine);
  // Half the text lacks its closing brackets, so it cannot decode, though the renamed profile
  // stands near its start.
  const std::string cut = whole.substr(0, whole.size() / 2);
  write("deck.json", cut);
  ASSERT_TRUE(store.load());
  EXPECT_EQ(deck().profiles[0].name, "General");  // a layout is used only whole
  Deck stored;
  EXPECT_TRUE(json::decode(readText(dir / "deck.json"), stored));
  EXPECT_EQ(keptCopy("deck.json"), cut);
}

TEST_F(Store, SettingsCutShortKeepTabletsPortAndCodes) {
  Settings before;
  before.port = 9100;
  before.devices = List<Device>{{std::string(32, 'a'), "Kitchen", "2026-01-01T00:00:00Z", ""},
                                {std::string(32, 'b'), "Hall", "2026-01-02T00:00:00Z", ""}};
  before.pairCode = std::string(16, 'c');
  before.shortCode = "123456";
  before.homeAssistant = HomeAssistantConnection{"http://ha.local:8123", "secret-token"};
  const std::string whole = json::indented(before);
  // The text ends at the opening quote of the token's value: port, devices and both codes are
  // complete before it, and the homeAssistant object is begun but never closed.
  const std::string cut = whole.substr(0, whole.find("secret-"));  // a crash in the middle of the token
  write("settings.json", cut);
  ASSERT_TRUE(store.load());

  Settings after = store.settingsCopy();
  EXPECT_EQ(after.port, 9100);
  EXPECT_EQ(after.devices, before.devices);
  EXPECT_EQ(after.pairCode, before.pairCode);
  EXPECT_EQ(after.shortCode, before.shortCode);
  EXPECT_FALSE(after.homeAssistant);  // cut short: the kept copy still has it
  // The rescued settings must also be written back, or the next start would meet the broken file
  // again.
  EXPECT_EQ(settingsOnDisk(), after);
  EXPECT_EQ(keptCopy("settings.json"), cut);
}

TEST_F(Store, UnusableDataFolderFailsWithoutWritingAnything) {
  fs::create_directories(tmp.path());
  // A plain file occupies the folder's path, so the folder cannot be made.
  ASSERT_TRUE(os::writeFile(dir, "a file, not a folder", 0600));
  Result<> loaded = store.load();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find(dir.string()), std::string::npos) << loaded.error();
  EXPECT_EQ(readText(dir), "a file, not a folder");
  // One entry means that no kept copy or temporary file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST_F(Store, EmptyDataVariableMeansTheConfigurationFolder) {
  // Replaces the fixture's value, under which the configuration folder would not be consulted.
  test::ScopedEnv empty("ORV_DATA", "");
  test::ScopedEnv config("XDG_CONFIG_HOME", (tmp / "config").string());
  auto found = findDataFolder(os::xdgConfigDir().value_or(fs::path()));
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, tmp / "config" / "Orvane");
  // With the variable absent, the lookup falls back to .config below HOME.
  test::ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
  test::ScopedEnv home("HOME", (tmp / "home").string());
  EXPECT_EQ(findDataFolder(os::xdgConfigDir().value_or(fs::path())).value(), tmp / "home" / ".config" / "Orvane");
}

TEST_F(Store, TwoSavesOnOneDayLeaveOneBackupWithTheSecondLayout) {
  ASSERT_TRUE(store.load());
  const std::string first = deck().saved;
  change([](Deck& d) {
    d.profiles[0].name = "Changed";
    // A version below 1 is raised to 1 by the save; the 3 set further down is left alone.
    d.version = 0;
  });
  ASSERT_TRUE(saveDeck());
  EXPECT_NE(deck().saved, first);
  EXPECT_EQ(deck().version, 1);
  // The clock was not moved to another day, so the second save must overwrite the backup that
  // load() made.
  std::vector<fs::path> backups(fs::directory_iterator(dir / "Backups"), fs::directory_iterator());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(readText(backups[0]), readText(dir / "deck.json"));
  EXPECT_NE(readText(backups[0]).find("\"Changed\""), std::string::npos);

  change([](Deck& d) { d.version = 3; });
  ASSERT_TRUE(saveDeck());
  EXPECT_EQ(deck().version, 3);
}

TEST_F(Store, SaveOnANewDayStartsANewBackup) {
  ASSERT_TRUE(store.load());
  const std::string today = "deck-" + localDate(clock.now()) + ".json";
  const std::string kept = readText(dir / "Backups" / today);
  clock.advance(std::chrono::hours(24));
  change([](Deck& d) { d.profiles[0].name = "Tomorrow"; });
  ASSERT_TRUE(saveDeck());
  const std::string tomorrow = "deck-" + localDate(clock.now()) + ".json";
  // If both names were equal, the next check would read the file just overwritten.
  EXPECT_NE(today, tomorrow);
  EXPECT_EQ(readText(dir / "Backups" / today), kept);
  EXPECT_NE(readText(dir / "Backups" / tomorrow).find("Tomorrow"), std::string::npos);
}

TEST_F(Store, UnfinishedWritesAreRemovedAndOtherFilesKept) {
  ASSERT_TRUE(store.load());
  // These need the Backups folder that load() made. The last two show what decides: neither the
  // .tmp ending alone nor unreadable content gets a file removed.
  for (const char* name : {"deck.json.tmp", "settings.json.tmp", "switches.json.tmp", "Backups/deck-2026-01-01.json.tmp",
                           "notes.tmp", "Backups/deck-2026-01-02.json"})
    write(name, "{\"cut\": ");
  store.removeLeftovers();
  for (const char* gone : {"deck.json.tmp", "settings.json.tmp", "switches.json.tmp", "Backups/deck-2026-01-01.json.tmp"})
    EXPECT_FALSE(fs::exists(dir / gone)) << gone;
  for (const char* kept : {"notes.tmp", "Backups/deck-2026-01-02.json", "deck.json", "settings.json"})
    EXPECT_TRUE(fs::exists(dir / kept)) << kept;
}

TEST_F(Store, FailedSaveReportsTheError) {
  ASSERT_TRUE(store.load());
  fs::remove(dir / "deck.json");
  // Saving writes a temporary file and renames it over deck.json; a folder in that place makes the
  // last step fail.
  fs::create_directory(dir / "deck.json");  // the rename cannot replace a folder
  EXPECT_FALSE(saveDeck());
}

TEST(Codes, HaveTheirFormAndKeepLeadingZeros) {
  // With evenly drawn digits about one code in ten starts with 0, so in 200 draws a lost zero
  // would almost surely show as a size of 5.
  for (int i = 0; i < 200; ++i) {
    const std::string c = makeShortCode();
    ASSERT_EQ(c.size(), 6u);
    ASSERT_TRUE(std::all_of(c.begin(), c.end(), ::isdigit)) << c;
  }
  // The argument counts bytes, each written as two digits: 16 gives 32.
  EXPECT_TRUE(std::regex_match(randomHex(16), std::regex("[0-9a-f]{32}")));
  EXPECT_NE(randomHex(8), randomHex(8));
}

TEST(Stamps, DropTrailingZerosOfTheFraction) {
  using namespace std::chrono;
  // A moment in UTC; the blocks below print this same moment in three zones.
  const TimePoint whole = sys_days(year(2026) / 3 / 4) + hours(5) + minutes(6) + seconds(7);
  {
    test::ScopedEnv tz("TZ", "UTC");
    // The C library keeps the zone it read before, so it must be told after each change of TZ.
    tzset();
    EXPECT_EQ(rfc3339Nano(whole), "2026-03-04T05:06:07Z");
    EXPECT_EQ(rfc3339Nano(whole + milliseconds(500)), "2026-03-04T05:06:07.5Z");
    EXPECT_EQ(rfc3339Nano(whole + nanoseconds(123456789)), "2026-03-04T05:06:07.123456789Z");
    // The fraction is cut off, not rounded: 7.999 seconds stay 07.
    EXPECT_EQ(rfc3339(whole + milliseconds(999)), "2026-03-04T05:06:07Z");
    EXPECT_EQ(localDate(whole), "2026-03-04");
    EXPECT_EQ(logStamp(whole), "2026/03/04 05:06:07");
  }
  {
    test::ScopedEnv tz("TZ", "Europe/Berlin");
    tzset();
    EXPECT_EQ(rfc3339(whole), "2026-03-04T06:06:07+01:00");
  }
  {
    test::ScopedEnv tz("TZ", "America/New_York");
    tzset();
    // Early March is still winter time there: 05:06 less five hours is 00:06 on the same day.
    EXPECT_EQ(rfc3339(whole), "2026-03-04T00:06:07-05:00");
  }
  // Runs after the blocks have ended, so that the library does not stay on the last zone.
  tzset();
}

}  // namespace
}  // namespace orv
