// The starter layout with this system's apps on the first keys of "General".
#include <gtest/gtest.h>

#include "core/starter.hpp"
#include "core/store.hpp"
#include "core/validate.hpp"
#include "fakes/test_clock.hpp"
#include "os/files.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

TEST(Starter, SystemAppsTakeTheAppKeysInOrderAndNothingElse) {
  const std::string longName = std::string(57, 'n') + "€€";  // 63 bytes
  const std::vector<StarterApp> apps = {
      {"Firefox", "/usr/share/applications/firefox.desktop"},
      {"Unused", ""},  // no mail app: the key stays
      {"Calendar", "/usr/share/applications/org.gnome.Calendar.desktop"},
      {longName, "/home/me/.local/share/applications/notes.desktop"},
      {"Files", "/usr/share/applications/org.gnome.Nautilus.desktop"},
      {"Sixth", "/usr/share/applications/extra.desktop"},  // only five keys are apps
  };
  const Deck plain = starterDeck();
  Deck d = starterDeck(apps);
  const auto& keys = d.profiles[0].pages[0].keys;
  const auto& before = plain.profiles[0].pages[0].keys;
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    Key expected = before[i];
    if (!apps[i].path.empty()) {
      expected.label = i == 3 ? std::string(57, 'n') + "€" : apps[i].label;  // 60 bytes at most
      expected.icon = "app:" + apps[i].path;
      expected.action->path = apps[i].path;
    }
    EXPECT_EQ(json::compact(keys[i]), json::compact(expected));
  }
  // Everything past the app keys is the plain starter.
  Deck rest = d;
  for (std::size_t i = 0; i < 5; ++i) rest.profiles[0].pages[0].keys[i] = before[i];
  EXPECT_EQ(rest, plain);
  // The variant is as valid as the plain one.
  const Deck unchecked = d;
  EXPECT_TRUE(checkDeck(d));
  EXPECT_EQ(d, unchecked);
}

class StarterStore : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::TestClock clock;
  Log log{clock};
  Store store{tmp.path(), clock, log};
  const std::vector<StarterApp> apps = {{"Web", "/apps/web.desktop"}};
};

TEST_F(StarterStore, FirstStartStoresTheVariant) {
  ASSERT_TRUE(store.load(apps));
  Deck stored;
  ASSERT_TRUE(json::decode(test::readText(tmp / "deck.json"), stored));
  EXPECT_EQ(stored.profiles[0].pages[0].keys[0].action->path, "/apps/web.desktop");
  EXPECT_EQ(stored.profiles[0].pages[0].keys[1].action->path, "/System/Applications/Mail.app");
}

TEST_F(StarterStore, AStoredLayoutIsNotRewritten) {
  Deck old = starterDeck();
  old.saved = "2024-05-06T07:08:09.000000001+02:00";
  const std::string text = json::indented(old);
  ASSERT_TRUE(os::writeFile(tmp / "deck.json", text, 0600));
  ASSERT_TRUE(store.load(apps));
  EXPECT_EQ(test::readText(tmp / "deck.json"), text);
  EXPECT_EQ(store.deckCopy(), old);
}

}  // namespace
}  // namespace orv
