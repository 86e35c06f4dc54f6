// The action runner against the recording fake platform.
#include <chrono>
#include <filesystem>

#include "actions_fake.hpp"
#include "app/app.hpp"
#include "core/json.hpp"
#include "test_support.hpp"

namespace orv::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs actions written as layout JSON through the App's runner and checks the returned sentence,
// the calls on the fake platform, or the time taken. parse turns the text into an Action, run
// hands it to the runner, and timed wraps run with a real clock, because the runner's pauses are
// real waits that the test's clock does not shorten. Actions with text leave a clipboard restore
// pending, so those tests that type successfully end by waiting for it.
class Runner : public FakeDesktop {
 protected:
  static Action parse(const std::string& text) {
    Action a;
    // A text that cannot be read marks the test as failed but still returns the action;
    // ASSERT_TRUE would not compile in a function that returns a value.
    EXPECT_TRUE(json::decode(text, a)) << text;
    return a;
  }
  // No checkAction comes first, so tests can give the runner what a checked layout could not hold,
  // such as steps inside steps.
  Result<> run(const std::string& text) { return app.runner().run(parse(text)); }
  // The time one run takes.
  milliseconds timed(const std::string& text, Result<>* outcome = nullptr) {
    auto start = Clock::now();
    Result<> ran = run(text);
    // Callers that care about the time alone pass no outcome, and the result is dropped.
    if (outcome) *outcome = ran;
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  }
  // Declared before app, which is given its path, so the folder exists first and outlives it.
  TempDir data;
  // Without Shortcuts, as on a computer that is no Mac.
  App app{{platform, clock, log, data.path(), data.path(), {"/nonexistent/shortcuts"}}};
};

TEST_F(Runner, SentencesOfTheRunnerItself) {
  // Kinds and media names are matched with their case, white space alone counts as no address, and
  // a missing app is named by the last part of its path.
  struct Case {
    const char* action;
    const char* sentence;
  } cases[] = {
      {R"({"t":"url","url":"   "})", "no web address"},
      {R"({"t":"app"})", "no app chosen"},
      {R"({"t":"open"})", "no file or folder chosen"},
      {R"({"t":"open","path":"/no/such/file here"})", "not found: /no/such/file here"},
      {R"({"t":"Key","key":"a"})", "unknown action Key"},
      {R"({"t":""})", "unknown action "},
      {R"({"t":"media","media":"Mute"})", "unknown media key: Mute"},
      {R"({"t":"key","key":"nokey"})", "unknown key: nokey"},
      {R"({"t":"app","path":"/Applications/Gone.app/"})", "app not found: Gone.app"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.action).error(), c.sentence) << c.action;
  // A NUL inside a path does not make it name the shorter path before it.
  const std::string cut = std::filesystem::temp_directory_path().string() + std::string(1, '\0') + "x";
  // The temporary folder exists, so a path cut at the NUL would be found and opened. Writing it
  // with json::compact carries the NUL through the JSON.
  EXPECT_EQ(run(R"({"t":"open","path":)" + json::compact(cut) + "}").error(), "not found: " + cut);
  EXPECT_EQ(run(R"({"t":"app","path":)" + json::compact(cut) + "}").error(),
            "app not found: " + cut.substr(cut.rfind('/') + 1));
  // None of these refusals got as far as an action on the platform.
  EXPECT_EQ(sequence(), std::vector<std::string>{});
}

TEST_F(Runner, KeyNamesAreLowerCasedAndModifiersPassed) {
  // The key table has lower-case names only, so "Return" is found because the runner lowers it
  // first.
  ASSERT_TRUE(run(R"({"t":"key","key":"Return","mods":["Cmd"]})"));
  auto posted = calls("postKey");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(num(posted[0], "code"), 36);
  EXPECT_EQ(num(posted[0], "flags"), 0x100000);
}

TEST_F(Runner, AddressesGetAScheme) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"t":"url","url":"  example.com/a b "})", "https://example.com/a b"},
      {R"({"t":"url","url":"mailto:me@example.com"})", "mailto:me@example.com"},
      {R"({"t":"url","url":"nas.local:5000"})", "nas.local:5000"},
      {R"({"t":"url","url":"http://x.test"})", "http://x.test"},
  };
  for (const auto& [action, target] : cases) {
    fake->clearCalls();
    ASSERT_TRUE(run(action));
    auto opened = calls("openWithDefault");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].at("target").as_string(), target);
  }
}

TEST_F(Runner, OpenPassesAnExistingPathUnchanged) {
  const auto dir = std::filesystem::temp_directory_path();
  ASSERT_TRUE(app.runner().run(parse(R"({"t":"open","path":")" + dir.string() + R"("})")));
  auto opened = calls("openWithDefault");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].at("target").as_string(), dir.string());
}

TEST_F(Runner, TextWithEnterPressesReturnAfterAPause) {
  ASSERT_TRUE(run(R"({"t":"text","text":"hi","enter":true})"));
  // The first postKey is the paste, the second is Return. The restore is not in the list yet, as
  // it comes after run has returned.
  EXPECT_EQ(sequence(), (std::vector<std::string>{"clipboardText", "setClipboardText", "postKey", "postKey"}));
  auto keys = calls("postKey");
  EXPECT_EQ(num(keys[1], "code"), 36);
  EXPECT_EQ(num(keys[1], "flags"), 0);
  // the paste pause (40) and the Return pause (60)
  ASSERT_TRUE(eventually([&] { return calls("setClipboardText").size() == 2; }));
}

TEST_F(Runner, TextThatCannotBeTypedDoesNotPressReturn) {
  fake->allowInput = false;
  // The refusal of the typing is returned as it is, and the Return that should follow is skipped.
  EXPECT_EQ(run(R"({"t":"text","text":"hi","enter":true})").error(), fake->inputRefusedSentence());
  EXPECT_TRUE(calls("postKey").empty());
}

TEST_F(Runner, TextPausesBeforeReturn) {
  // 40 ms before the paste and 60 ms before Return make 100.
  EXPECT_GE(timed(R"({"t":"text","text":"x","enter":true})"), milliseconds(100));
  EXPECT_TRUE(eventually([&] { return calls("setClipboardText").size() == 2; }));
}

TEST_F(Runner, WaitDurations) {
  // A missing, zero or negative time means the default of 300 ms.
  EXPECT_GE(timed(R"({"t":"wait"})"), milliseconds(300));
  EXPECT_GE(timed(R"({"t":"wait","ms":0})"), milliseconds(300));
  EXPECT_GE(timed(R"({"t":"wait","ms":-5})"), milliseconds(300));
  auto one = timed(R"({"t":"wait","ms":1})");
  EXPECT_GE(one, milliseconds(1));
  // Staying below 250 ms shows that 1 is taken as given and not raised to the default.
  EXPECT_LT(one, milliseconds(250));
  Result<> waited;
  // 25000 is cut to 10000, so this line really takes ten seconds; the upper bound of 20000 leaves
  // room for a slow computer yet stays below 25000.
  auto capped = timed(R"({"t":"wait","ms":25000})", &waited);
  EXPECT_TRUE(waited);
  EXPECT_GE(capped, milliseconds(10000));
  EXPECT_LT(capped, milliseconds(20000));
}

TEST_F(Runner, StepsRunInOrderWithAPauseAfterEach) {
  Result<> ran;
  auto took = timed(R"({"t":"multi","steps":[{"t":"key","key":"a"},{"t":"page","to":"x"},{"t":"media","media":"play"}]})", &ran);
  EXPECT_TRUE(ran);
  // Three steps with 120 ms after each make 360. The page step counts although it posts nothing,
  // and so does the last step.
  EXPECT_GE(took, milliseconds(360));
  EXPECT_EQ(sequence(), (std::vector<std::string>{"postKey", "postMedia"}));
  EXPECT_LT(timed(R"({"t":"multi","steps":[]})"), milliseconds(100));
}

TEST_F(Runner, AFailingStepEndsTheSteps) {
  EXPECT_EQ(run(R"({"t":"multi","steps":[{"t":"key","key":"a"},{"t":"key","key":"nokey"},{"t":"key","key":"b"}]})").error(),
            "unknown key: nokey");
  auto posted = calls("postKey");
  ASSERT_EQ(posted.size(), 1u);
  // Code 0 is "a": the step before the failure stays done, and "b" after it is not pressed.
  EXPECT_EQ(num(posted[0], "code"), 0);
}

TEST_F(Runner, StepsDeeperThanThreeAreRefused) {
  // The outermost action has depth 0. Two wraps put the multis at 0, 1 and 2 and the key at 3; a
  // third wrap moves the key to 4.
  const std::string inner = R"({"t":"multi","steps":[{"t":"key","key":"a"}]})";
  auto wrap = [](const std::string& s) { return R"({"t":"multi","steps":[)" + s + "]}"; };
  // key at depth 3: runs
  EXPECT_TRUE(run(wrap(wrap(inner))));
  EXPECT_EQ(calls("postKey").size(), 1u);
  // key at depth 4: refused, nothing pressed
  fake->clearCalls();
  EXPECT_EQ(run(wrap(wrap(wrap(inner)))).error(), "too many steps inside steps");
  EXPECT_TRUE(calls("postKey").empty());
  // Started at depth 4, even a page action, which does nothing, is refused: the depth is checked
  // before the kind matters.
  EXPECT_EQ(app.runner().run(parse(R"({"t":"page"})"), 4).error(), "too many steps inside steps");
}

TEST_F(Runner, PageAndProfileDoNothing) {
  EXPECT_TRUE(run(R"({"t":"page","to":"2"})"));
  EXPECT_TRUE(run(R"({"t":"profile","to":"p"})"));
  // All calls are looked at here, so not even a permission check was made.
  EXPECT_TRUE(calls().empty());
}

TEST_F(Runner, SmartHomeKindsReachTheirClients) {
  // Without connections the clients' own sentences come back unchanged.
  Result<> ha = run(R"({"t":"ha","name":"light.desk","text":"50"})");
  ASSERT_FALSE(ha);
  EXPECT_NE(ha.error().find("Home Assistant"), std::string::npos);
  // The client's sentence is taken from the first run instead of being spelled out; the switch
  // must return the same one, which shows that "via" led it to the same client.
  EXPECT_EQ(run(R"({"t":"switch","via":"ha","name":"light.desk"})").error(), ha.error());
  Result<> hue = run(R"({"t":"hue","name":"light:1"})");
  ASSERT_FALSE(hue);
  EXPECT_NE(hue.error().find("Hue"), std::string::npos);
  EXPECT_EQ(run(R"({"t":"switch","via":"hue","name":"group:0"})").error(), hue.error());
}

TEST_F(Runner, ShortcutKindsReachShortcuts) {
  const std::string noMac = "Apple Shortcuts keys need a Mac (macOS 12 or later)";
  EXPECT_EQ(run(R"({"t":"shortcut","name":"Lights","text":"on"})").error(), noMac);
  // A switch without "via" goes to Shortcuts.
  EXPECT_EQ(run(R"({"t":"switch","name":"Lights","off":"Lights off"})").error(), noMac);
  // The blank name is reported even without Shortcuts, so it is checked before their presence.
  EXPECT_EQ(run(R"({"t":"shortcut","name":"  "})").error(), "no shortcut chosen");
}

}  // namespace orv::test
