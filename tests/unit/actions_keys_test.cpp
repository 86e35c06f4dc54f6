// Keys, media keys and typed text against the recording fake platform.
#include <chrono>
#include <map>
#include <set>

#include "actions/keys.hpp"
#include "actions_fake.hpp"
#include "core/starter.hpp"
#include "core/text.hpp"

namespace orv::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Tests the key tables and the Keyboard that posts to the fake platform. A press looks its name
// up, then asks for the permission, then posts one call with code and flags. Typing goes through
// the clipboard: the old text is read, the new one set and pasted, and the old one put back some
// time after typeText has returned. That is why tests wait for the last calls with eventually, and
// measure pauses in real time instead of with the test's clock.
class Keys : public FakeDesktop {
 protected:
  Keyboard keyboard{platform, log};
};

TEST_F(Keys, PostsMacCodesAndFlags) {
  // Flags are the modifiers' bits added up: cmd 0x100000 and shift 0x20000 give 0x120000, in
  // whatever case the names are written. The arrows carry 0xA00000 of their own, so left with
  // shift is 0xA20000.
  struct Case {
    std::string key;
    std::vector<std::string> mods;
    int code;
    std::uint64_t flags;
  } cases[] = {
      {"a", {"CMD", "Shift"}, 0, 0x120000},
      {"up", {}, 126, 0xA00000},
      {"left", {"shift"}, 123, 0xA20000},
      {"right", {}, 124, 0xA00000},
      {"down", {"ctrl"}, 125, 0xA40000},
      {"q", {"cmd", "ctrl"}, 12, 0x140000},
      {"z", {"alt"}, 6, 0x80000},
      {"z", {"Option"}, 6, 0x80000},
      {"x", {"hyper", "cmd"}, 7, 0x100000},  // an unknown modifier adds nothing
      {"return", {}, 36, 0},
      {"enter", {}, 36, 0},
      {"numenter", {}, 76, 0},
      {"delete", {}, 117, 0},
      {"backspace", {}, 51, 0},
      {"help", {}, 114, 0},
      {"\\", {}, 42, 0},
      {"`", {}, 50, 0},
      {"f20", {}, 90, 0},
      {"numclear", {}, 71, 0},
  };
  for (const auto& c : cases) {
    fake->clearCalls();
    ASSERT_TRUE(keyboard.pressKey(c.key, c.mods)) << c.key;
    auto posted = calls("postKey");
    // One press is one postKey call; key down and key up are not recorded apart.
    ASSERT_EQ(posted.size(), 1u) << c.key;
    EXPECT_EQ(num(posted[0], "code"), c.code) << c.key;
    EXPECT_EQ(static_cast<std::uint64_t>(num(posted[0], "flags")), c.flags) << c.key;
  }
}

// Code 0 is a real key ("a"), so a lookup has to tell "not found" apart from 0; the checks below
// test for presence, not for a code other than 0.
TEST_F(Keys, TablesCoverTheKeyboardInMacCodes) {
  // Letters, digits, function keys and the keypad digits all have a name.
  for (char c = 'a'; c <= 'z'; ++c) EXPECT_TRUE(keyCode(std::string(1, c))) << c;
  for (char c = '0'; c <= '9'; ++c) {
    EXPECT_TRUE(keyCode(std::string(1, c))) << c;
    EXPECT_TRUE(keyCode("num" + std::string(1, c))) << c;
  }
  for (int f = 1; f <= 20; ++f) EXPECT_TRUE(keyCode("f" + std::to_string(f))) << f;
  EXPECT_FALSE(keyCode("f21"));
  EXPECT_FALSE(keyCode("Return"));  // callers lower-case first
  // Names are lower case; codes are macOS virtual key codes (0-127); names
  // sharing a code press the same key (one code per physical key).
  std::map<int, std::vector<std::string>> namesOf;
  for (const auto& [name, code] : keyTable()) {
    EXPECT_EQ(name, lowerASCII(name));
    EXPECT_GE(code, 0) << name;
    EXPECT_LT(code, 128) << name;
    namesOf[code].push_back(name);
  }
  // "return" and "enter", both 36, are such a pair.
  for (const auto& [code, names] : namesOf) EXPECT_LE(names.size(), 2u) << names.front();
  // Each modifier is one of the four macOS flag bits; media codes differ.
  for (const auto& [name, flag] : modifierTable()) {
    EXPECT_TRUE(flag == 0x20000 || flag == 0x40000 || flag == 0x80000 || flag == 0x100000) << name;
  }
  std::set<int> mediaCodes;
  for (const auto& [name, code] : mediaKeyTable()) EXPECT_TRUE(mediaCodes.insert(code).second) << name;
}

TEST_F(Keys, EveryKeyOfTheStarterLayoutIsInTheTables) {
  // Counts the lookups, so that a starter layout without key or media actions cannot pass by
  // checking nothing.
  int checked = 0;
  for (const Profile& p : starterDeck().profiles) {
    for (const Page& page : p.pages) {
      for (const Key& k : page.keys) {
        if (!k.action) continue;
        // This is the key's own action; the steps of a multi are not looked into.
        const Action& a = *k.action;
        if (a.kind == "key") {
          EXPECT_TRUE(keyCode(lowerASCII(a.key))) << k.label;
          // A flag of 0 means an unknown name, which a press would drop without an error, as with
          // "hyper" above.
          for (const auto& m : a.modifiers) EXPECT_NE(modifierFlag(m), 0u) << k.label << " " << m;
          ++checked;
        }
        if (a.kind == "media") {
          EXPECT_TRUE(mediaCode(a.media)) << k.label;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

TEST_F(Keys, UnknownKeyIsReportedBeforeThePermission) {
  // With the permission off, getting the name's sentence shows that the lookup comes first: nobody
  // is asked for a permission on behalf of a key that does not exist.
  fake->allowInput = false;
  EXPECT_EQ(keyboard.pressKey("hyperkey", {}).error(), "unknown key: hyperkey");
  EXPECT_TRUE(calls("inputAllowed").empty());
  EXPECT_EQ(keyboard.pressMediaKey("Mute").error(), "unknown media key: Mute");
  EXPECT_TRUE(calls("inputAllowed").empty());
}

TEST_F(Keys, WithoutPermissionNothingIsPostedAndTheSystemIsAsked) {
  fake->allowInput = false;
  const std::string refused = fake->inputRefusedSentence();
  EXPECT_EQ(keyboard.pressKey("a", {"cmd"}).error(), refused);
  EXPECT_EQ(keyboard.pressMediaKey("mute").error(), refused);
  EXPECT_EQ(keyboard.typeText("hello").error(), refused);
  // The sequence leaves the permission checks out, so empty means that nothing was posted and that
  // typeText did not touch the clipboard either.
  EXPECT_EQ(sequence(), std::vector<std::string>{});
  // Each refusal asks once without and once with the prompt.
  auto asked = calls("inputAllowed");
  // Three refusals with two checks each; the odd positions are the ones with the prompt.
  ASSERT_EQ(asked.size(), 6u);
  for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i].at("prompt").as_bool(), i % 2 == 1);
}

TEST_F(Keys, MediaCodes) {
  const std::pair<const char*, int> cases[] = {{"volup", 0}, {"voldown", 1}, {"mute", 7},
                                               {"play", 16}, {"next", 17},   {"prev", 18}};
  for (const auto& [name, code] : cases) {
    fake->clearCalls();
    ASSERT_TRUE(keyboard.pressMediaKey(name)) << name;
    auto posted = calls("postMedia");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(num(posted[0], "code"), code) << name;
  }
  // Media names are matched with their case, while modifiers are not.
  EXPECT_EQ(keyboard.pressMediaKey("VolUp").error(), "unknown media key: VolUp");
}

TEST_F(Keys, TypingPastesAndPutsTheOldClipboardBack) {
  fake->clipboard = "what was there";
  const auto start = Clock::now();
  ASSERT_TRUE(keyboard.typeText("Grüße, 東京 ✓"));
  const auto returned = Clock::now();
  EXPECT_GE(returned - start, milliseconds(40));  // the pause between copying and pasting

  // Read right after the return, before the delayed restore adds a fourth call.
  EXPECT_EQ(sequence(), (std::vector<std::string>{"clipboardText", "setClipboardText", "postKey"}));
  auto copied = calls("setClipboardText");
  EXPECT_EQ(copied[0].at("text").as_string(), "Grüße, 東京 ✓");
  auto paste = calls("postKey");
  // Code 9 with the cmd flag is Cmd+V, the paste.
  EXPECT_EQ(num(paste[0], "code"), 9);
  EXPECT_EQ(num(paste[0], "flags"), 0x100000);

  ASSERT_TRUE(eventually([&] { return calls("setClipboardText").size() == 2; }));
  // A lower bound alone, since the polling and a busy computer can only make the restore look
  // later.
  EXPECT_GE(Clock::now() - returned, milliseconds(590));
  EXPECT_EQ(calls("setClipboardText")[1].at("text").as_string(), "what was there");
}

TEST_F(Keys, TypingAnEmptyTextStillPastesAndRestores) {
  fake->clipboard = "";  // the clipboard held no text (a picture, say)
  // An empty text takes the whole path too: it replaces the clipboard, is pasted, and the old
  // content, here also empty, is set again.
  ASSERT_TRUE(keyboard.typeText(""));
  ASSERT_TRUE(eventually([&] { return calls("setClipboardText").size() == 2; }));
  EXPECT_EQ(sequence(), (std::vector<std::string>{"clipboardText", "setClipboardText", "postKey", "setClipboardText"}));
  EXPECT_EQ(calls("setClipboardText")[1].at("text").as_string(), "");
}

TEST_F(Keys, TwoQuickTextsLeaveTheFirstOnTheClipboard) {
  fake->clipboard = "old";
  ASSERT_TRUE(keyboard.typeText("first"));
  ASSERT_TRUE(keyboard.typeText("second"));
  // Two texts set and two restores make four copies. The second typing begins while the first
  // restore is still waiting, so the copies at 2 and 3 are the restores.
  ASSERT_TRUE(eventually([&] { return calls("setClipboardText").size() == 4; }));
  // The second typing saved the first text; its restore (the later one) puts that back.
  auto copies = calls("setClipboardText");
  std::multiset<std::string> restored{std::string(copies[2].at("text").as_string()),
                                      std::string(copies[3].at("text").as_string())};
  // A multiset, because the order of the two restores is not part of this check.
  EXPECT_EQ(restored, (std::multiset<std::string>{"old", "first"}));
}

}  // namespace orv::test
