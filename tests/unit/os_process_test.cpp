// The one process runner: arguments, environment, input, output, limits.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "os/process.hpp"
#include "test_support.hpp"

namespace orv::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(Process, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  auto r = os::runProcess({.program = "printf", .args = {"%s|", "a b", "$HOME", "; echo hi", "'q'\"", "*"}});
  EXPECT_TRUE(r.outcome);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "a b|$HOME|; echo hi|'q'\"|*|");
}

TEST(Process, ExtraEnvironmentWins) {
  ScopedEnv inherited("ORV_TEST_INHERITED", "kept"), lang("LANG", "C");
  auto r = os::runProcess({.program = "/bin/sh",
                       .args = {"-c", "echo \"$ORV_TEST_INHERITED $LANG $ORV_NEW\"; env | grep -c '^LANG='"},
                       .extraEnv = {"LANG=en_US.UTF-8", "ORV_NEW=x=y"}});
  EXPECT_EQ(r.out, "kept en_US.UTF-8 x=y\n1\n");
}

TEST(Process, InputOutputAndErrors) {
  std::string big(3 << 20, 'x');  // more than a pipe holds, in both directions
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i % 26);
  auto r = os::runProcess({.program = "cat", .input = big});
  EXPECT_TRUE(r.outcome);
  EXPECT_EQ(r.out, big);

  auto none = os::runProcess({.program = "cat"});  // no input: /dev/null, not our own
  EXPECT_EQ(none.out, "");

  auto failed = os::runProcess({.program = "/bin/sh", .args = {"-c", "echo out; echo err >&2; exit 3"}});
  EXPECT_EQ(failed.outcome.error(), "exit status 3");
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_EQ(failed.out, "out\n");
  EXPECT_EQ(failed.errText, "err\n");
  EXPECT_FALSE(failed.timedOut);

  auto missing = os::runProcess({.program = "/no/such/program"});
  ASSERT_FALSE(missing.outcome);
  EXPECT_EQ(missing.outcome.error().rfind("exec: ", 0), 0u) << missing.outcome.error();

  // A NUL cannot reach a program: it would cut the argument short.
  const std::string withNul("a\0b", 3);
  for (const os::ProcessSpec& spec : {os::ProcessSpec{.program = "printf", .args = {"%s", withNul}},
                                  os::ProcessSpec{.program = "printf", .args = {"x"}, .extraEnv = {"A=" + withNul}}}) {
    auto cut = os::runProcess(spec);
    EXPECT_EQ(cut.outcome.error(), "exec: \"printf\": Invalid argument");
    EXPECT_EQ(cut.out, "");
    EXPECT_EQ(os::startProcess(spec).error(), cut.outcome.error());
  }

  // A program that does not read its input does not bring us down.
  auto ignoring = os::runProcess({.program = "true", .input = big});
  EXPECT_TRUE(ignoring.outcome);
}

TEST(Process, TheLimitKillsTheChildAndItsGroup) {
  const auto start = Clock::now();
  auto r = os::runProcess({.program = "/bin/sh",
                       .args = {"-c", "sleep 30 & echo $!; echo started; wait"},
                       .limit = milliseconds(300)});
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.outcome.error(), "signal: killed");
  ASSERT_NE(r.out.find("started"), std::string::npos);
  const std::string grandchild = r.out.substr(0, r.out.find('\n'));
  // The background sleep was in the group: it is gone too.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !os::runProcess({.program = "kill", .args = {"-0", grandchild}}).outcome;
    if (!gone) std::this_thread::sleep_for(milliseconds(25));
  }
  EXPECT_TRUE(gone);

  auto quick = os::runProcess({.program = "echo", .args = {"fast"}, .limit = std::chrono::seconds(10)});
  EXPECT_FALSE(quick.timedOut);
  EXPECT_EQ(quick.out, "fast\n");
}

TEST(Process, WithoutCollectingOnlyTheProgramIsAwaited) {
  // The program leaves a child behind that would hold collected output open.
  const auto start = Clock::now();
  auto r = os::runProcess({.program = "/bin/sh", .args = {"-c", "sleep 20 & exit 0"}, .input = "x", .collect = false});
  EXPECT_TRUE(r.outcome);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
}

TEST(Process, NoDescriptorOrChildIsLeftBehind) {
  auto openFds = [] {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const int before = openFds();
  std::vector<std::string> pids;
  for (int i = 0; i < 5; ++i) {
    pids.push_back(os::runProcess({.program = "/bin/sh", .args = {"-c", "echo $$; exit 2"}, .input = "x"}).out);
    // On a busy machine the limit may pass before the pid is printed.
    pids.push_back(os::runProcess({.program = "/bin/sh", .args = {"-c", "echo $$; exec sleep 30"},
                               .limit = milliseconds(100)}).out);
    EXPECT_FALSE(os::runProcess({.program = "/no/such/program", .input = "x"}).outcome);
    EXPECT_TRUE(os::runProcess({.program = "/bin/sh", .args = {"-c", "exit 0"}, .input = "x", .collect = false}).outcome);
  }
  EXPECT_EQ(openFds(), before);
  // Every child was waited for: none is left as a zombie.
  for (const auto& pid : pids) {
    if (!pid.empty()) {
      EXPECT_NE(::kill(std::stoi(pid), 0), 0) << pid;
    }
  }
}

TEST(Process, StartDoesNotWait) {
  const auto start = Clock::now();
  EXPECT_TRUE(os::startProcess({.program = "sleep", .args = {"20"}}));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
  auto failed = os::startProcess({.program = "/no/such/program"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("exec: ", 0), 0u);
}

}  // namespace orv::test
