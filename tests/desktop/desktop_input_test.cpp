// Keys, media keys, typing and the clipboard of the Linux backend, received
// by a real window on the test display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "app/app.hpp"
#include "core/json.hpp"
#include "platform/linux/backend.hpp"
#include "os/process.hpp"
#include "os/files.hpp"
#include "test_window.hpp"
#include "unit/test_support.hpp"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>

namespace orv::test {

namespace lb = linux_backend;

// An empty variable counts as no display, which is how the child process at the end of the file is
// started.
bool haveDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

// The program's services on the real Linux backend.
class LinuxServices {
 protected:
  // The order of these members matters: app is built from the ones above it and is destroyed
  // before them.
  std::unique_ptr<Platform> platform = makePlatform();
  SystemClock clock;
  Log log{clock};
  TempDir data;
  App app{{*platform, clock, log, data.path(), data.path()}};
  // Refers into app, so it is valid only as long as app lives.
  Keyboard& keyboard = app.keyboard();
};

class Desktop : public ::testing::Test, protected LinuxServices {
 protected:
  void SetUp() override {
    // Skipping here also skips the test body, so the tests can use win without checking it.
    if (!haveDisplay()) GTEST_SKIP() << "needs a display";
    win = std::make_unique<TestWindow>();
  }
  // The presses of one action, once its last key has arrived.
  std::vector<Press> pressesOf(const std::function<Result<>()>& action, std::size_t count = 1) {
    // Forgets earlier presses, so the result belongs to this action alone.
    win->presses.clear();
    EXPECT_TRUE(action());
    EXPECT_TRUE(win->pumpUntil([&] { return win->presses.size() >= count; }));
    // The wait above ends at the first press by default, which may be just a modifier. Handling
    // events for another 30 ms collects the key that follows it.
    win->settle(std::chrono::milliseconds(30));
    return win->presses;
  }
  std::unique_ptr<TestWindow> win;
};

TEST_F(Desktop, KeysArriveWithTheirModifiers) {
  // The expected values show the mapping: cmd and ctrl both arrive as Control, alt and option as
  // Mod1. The pair cmd and ctrl with q becomes the Mod4 key with l.
  struct Case {
    std::string key;
    std::vector<std::string> mods;
    KeySym sym;
    unsigned state;
  } cases[] = {
      {"a", {"cmd", "shift"}, XK_a, ControlMask | ShiftMask},
      {"c", {"ctrl"}, XK_c, ControlMask},
      {"z", {"alt"}, XK_z, Mod1Mask},
      {"return", {}, XK_Return, 0},
      {"left", {"shift"}, XK_Left, ShiftMask},  // the arrow flags add nothing
      {"up", {}, XK_Up, 0},
      {"down", {}, XK_Down, 0},
      {"right", {"option"}, XK_Right, Mod1Mask},
      {"q", {"cmd", "ctrl"}, XK_l, Mod4Mask},  // locks the screen instead of quitting
      {"help", {}, XK_Insert, 0},
      {"f5", {}, XK_F5, 0},
      {"numenter", {}, XK_KP_Enter, 0},
  };
  for (const auto& c : cases) {
    auto got = pressesOf([&] { return keyboard.pressKey(c.key, c.mods); });
    ASSERT_FALSE(got.empty()) << c.key;
    const Press& last = got.back();  // modifiers come first
    EXPECT_TRUE(last.is(c.sym)) << c.key << " gave " << last.sym0;
    // Other bits, such as a lock key that is on, are masked out.
    EXPECT_EQ(last.state & (ControlMask | ShiftMask | Mod1Mask | Mod4Mask), c.state) << c.key;
  }
}

TEST_F(Desktop, EveryKeyOfTheTableArrives) {
  std::set<int> codes;  // names that share a code (return and enter) are pressed once
  for (const auto& [name, code] : keyTable()) codes.insert(code);
  int checked = 0;
  for (const int code : codes) {
    auto sym = lb::keysymForMacKey(code);
    ASSERT_TRUE(sym) << "code " << code << " has no keysym";
    // postKey reports nothing, so the action returns an empty success to fit pressesOf.
    auto got = pressesOf([&] {
      lb::postKey(code, 0);
      return Result<>();
    });
    ASSERT_FALSE(got.empty()) << "code " << code;
    // The last press is compared, because a modifier needed to reach the symbol would arrive
    // before it.
    EXPECT_TRUE(got.back().is(*sym)) << "code " << code << " wanted " << XKeysymToString(*sym) << " got " << XKeysymToString(got.back().sym0) << "/" << (got.back().sym1 ? XKeysymToString(got.back().sym1) : "-") << " n=" << got.size();
    ++checked;
  }
  EXPECT_EQ(checked, static_cast<int>(codes.size()));
}

TEST_F(Desktop, KeypadDigitsTypeDigits) {
  // A keypad key gives its digit only while Num Lock is in effect; otherwise it moves the cursor.
  // So the test looks at the symbol typed with the modifiers, not just at the key's symbols.
  const std::pair<const char*, KeySym> cases[] = {{"num5", XK_KP_5}, {"num0", XK_KP_0}, {"numdot", XK_KP_Decimal},
                                                  {"numplus", XK_KP_Add}, {"numenter", XK_KP_Enter}};
  for (const auto& [name, sym] : cases) {
    auto got = pressesOf([&] { return keyboard.pressKey(name, {}); });
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().typed, sym) << name << " typed " << XKeysymToString(got.back().typed);
  }
  // Num Lock is off again, as it was.
  Display* d = XOpenDisplay(nullptr);
  XkbStateRec state{};
  XkbGetState(d, XkbUseCoreKbd, &state);
  EXPECT_EQ(state.locked_mods & XkbKeysymToModifiers(d, XK_Num_Lock), 0u);
  XCloseDisplay(d);
}

TEST_F(Desktop, AKeyMissingFromTheMapIsAddedOnce) {
  // Repeated so that a backend adding the key at each press would leave several entries, which the
  // count below would show.
  for (int i = 0; i < 5; ++i) {
    auto got = pressesOf([] {
      lb::postKey(90, 0);  // F20, which the usual keyboard maps lack
      return Result<>();
    });
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.back().is(XK_F20)) << i;
  }
  Display* d = XOpenDisplay(nullptr);
  int minKc, maxKc, perCode;
  XDisplayKeycodes(d, &minKc, &maxKc);
  // The map is one array with perCode symbols for each keycode, beginning at minKc. With minKc 8
  // and perCode 7, keycode 10 starts at index (10 - 8) * 7 = 14.
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(minKc), maxKc - minKc + 1, &perCode);
  int bound = 0;
  // Counts the keycodes whose first symbol is F20; exactly one may have it after five presses.
  for (int kc = 0; kc <= maxKc - minKc; ++kc) bound += map[kc * perCode] == XK_F20;
  XFree(map);
  XCloseDisplay(d);
  EXPECT_EQ(bound, 1);
}

TEST_F(Desktop, MediaKeys) {
  const std::pair<const char*, KeySym> cases[] = {
      {"volup", XF86XK_AudioRaiseVolume}, {"voldown", XF86XK_AudioLowerVolume}, {"mute", XF86XK_AudioMute},
      {"play", XF86XK_AudioPlay},         {"next", XF86XK_AudioNext},           {"prev", XF86XK_AudioPrev},
  };
  for (const auto& [name, sym] : cases) {
    auto got = pressesOf([&] { return keyboard.pressMediaKey(name); });
    // Exactly one press: media keys must arrive without any modifier.
    ASSERT_EQ(got.size(), 1u) << name;
    EXPECT_TRUE(got[0].is(sym)) << name;
  }
}

TEST_F(Desktop, TypedTextIsPastedIntactAndTheClipboardComesBack) {
  ASSERT_TRUE(keyboard.copyToClipboard("old clipboard ✓"));
  // Read once as another program would, through the X selection, and once through the backend
  // itself.
  EXPECT_EQ(win->readClipboard(), "old clipboard ✓");
  EXPECT_EQ(lb::clipboardText(), "old clipboard ✓");

  const std::string text = "Grüße aus 東京 — naïve café ✓ 🎹\nline two";
  win->pasted.clear();
  Action a;
  // The text is encoded as JSON first, so its line break is escaped and the action stays valid.
  ASSERT_TRUE(json::decode(R"({"t":"text","enter":true,"text":)" + json::compact(text) + "}", a));
  ASSERT_TRUE(app.runner().run(a));
  // The window asks for the clipboard when it receives Control+V, so the text must still be
  // offered at that moment. Restoring the old text too early would make it arrive here instead.
  ASSERT_TRUE(win->pumpUntil([&] { return !win->pasted.empty(); }));
  EXPECT_EQ(win->pasted[0], text);
  ASSERT_TRUE(win->pumpUntil([&] { return !win->presses.empty() && win->presses.back().is(XK_Return); }));

  // 600 ms after the paste the earlier text is back.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string now;
  // Keeps reading until the old text is back or 10 seconds have passed; the last text read is then
  // compared, so a failure shows what was there.
  while ((now = win->readClipboard()) != "old clipboard ✓" && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(now, "old clipboard ✓");
}

// Run by the test below in a child process without a display.
class NoDisplay : public ::testing::Test, protected LinuxServices {};

TEST_F(NoDisplay, InputFailsClearlyAndNothingCrashes) {
  // In an ordinary run with a display this test is skipped; the child process started below runs
  // it.
  if (haveDisplay()) GTEST_SKIP() << "runs without a display only";
  const std::string sentence = platform->inputRefusedSentence();
  EXPECT_NE(sentence.find("no desktop session"), std::string::npos);
  EXPECT_EQ(keyboard.pressKey("a", {"cmd"}).error(), sentence);
  EXPECT_EQ(keyboard.pressMediaKey("mute").error(), sentence);
  EXPECT_EQ(keyboard.typeText("x").error(), sentence);
  // A wrong key name is reported as such even without a display, so the name is checked first.
  EXPECT_EQ(keyboard.pressKey("nokey", {}).error(), "unknown key: nokey");
  lb::postKey(0, 0);  // posting anyway does nothing
  lb::postMedia(7);
  EXPECT_EQ(app.apps().frontApp().name, "");
  EXPECT_EQ(lb::clipboardText(), "");
  EXPECT_EQ(app.apps().chooseOnComputer("file").error(), "nothing chosen");
  // Without a display runTray must return false at once instead of waiting in a loop.
  EXPECT_FALSE(platform->runTray([](Tray&) {}, log));
  // Icons need no display.
  auto icon = app.apps().iconPng("/tmp", 32);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->substr(1, 3), "PNG");
}

TEST(NoDisplayRun, WithoutADisplay) {
  auto self = os::executablePath();
  ASSERT_TRUE(self);
  // The filter does not match NoDisplayRun, because a dot must follow NoDisplay. Otherwise the
  // child would start itself again without end.
  auto r = os::runProcess({.program = self->string(),
                       .args = {"--gtest_filter=NoDisplay.*"},
                       .extraEnv = {"DISPLAY=", "WAYLAND_DISPLAY="},
                       .limit = std::chrono::seconds(120)});
  EXPECT_TRUE(r.outcome) << r.out << r.errText;
  // A skipped test also ends with success, so the exit alone proves little; the output must say
  // that one test passed.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

}  // namespace orv::test
