// The command line: what each argument asks for, and the real program's
// answers to --help, --version and an argument it does not know.
#include <gtest/gtest.h>

#include <chrono>

#include "core/version.hpp"
#include "os/process.hpp"
#include "shell/command_line.hpp"
#include "test_support.hpp"

namespace orv {
namespace {

namespace fs = std::filesystem;
using Ask = CommandLine::Ask;

// Reads from left to right: --background only sets its flag and lets the next argument speak,
// while help, version or an unknown word settles the question. So --help before --bogus gives
// help, but --bogus before --help is refused.
TEST(CommandLine, TheFirstArgumentThatAsksForSomethingDecides) {
  struct Case {
    std::vector<std::string> args;
    Ask ask;
    bool background;
    // Empty when nothing was refused, but also when the refused argument was itself empty, so ask
    // has to be read first.
    std::string refused;
  };
  const std::vector<Case> cases = {
      {{}, Ask::run, false, ""},
      {{"--background"}, Ask::run, true, ""},
      {{"--background", "--background"}, Ask::run, true, ""},
      {{"--help"}, Ask::help, false, ""},
      {{"-h"}, Ask::help, false, ""},
      {{"--background", "--help"}, Ask::help, true, ""},
      {{"--help", "--bogus"}, Ask::help, false, ""},
      {{"--version"}, Ask::version, false, ""},
      {{"--version", "--help"}, Ask::version, false, ""},
      {{"--bogus", "--help"}, Ask::refuse, false, "--bogus"},
      {{"--background", "--bogus"}, Ask::refuse, true, "--bogus"},
      // Only the exact words count.
      {{"--backgroundx"}, Ask::refuse, false, "--backgroundx"},
      {{"--background=yes"}, Ask::refuse, false, "--background=yes"},
      {{"--BACKGROUND"}, Ask::refuse, false, "--BACKGROUND"},
      {{"-help"}, Ask::refuse, false, "-help"},
      {{"--"}, Ask::refuse, false, "--"},
      {{"setup"}, Ask::refuse, false, "setup"},
      {{""}, Ask::refuse, false, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The brackets make an empty argument visible in a failure message: it shows as [], and no
    // arguments at all as nothing.
    for (const auto& a : c.args) shown += "[" + a + "]";
    const CommandLine line = readCommandLine(c.args);
    EXPECT_EQ(line.ask, c.ask) << shown;
    EXPECT_EQ(line.background, c.background) << shown;
    EXPECT_EQ(line.refused, c.refused) << shown;
  }
}

// A leading dash makes it an "option", anything else an "argument". The quotes keep an empty
// argument visible.
TEST(CommandLine, RefusalNamesTheArgument) {
  EXPECT_EQ(refusalLine("--bogus"), "orvane: unknown option '--bogus'");
  EXPECT_EQ(refusalLine("-x"), "orvane: unknown option '-x'");
  EXPECT_EQ(refusalLine("setup"), "orvane: unexpected argument 'setup'");
  EXPECT_EQ(refusalLine(""), "orvane: unexpected argument ''");
}

TEST(CommandLine, UsageNamesEveryFlagTheFilesAndTheEnvironment) {
  // Checks only that these words occur, so the text around them can be reworded freely.
  const std::string usage = usageText();
  for (const char* word : {"--background", "--help", "--version", "ORV_DATA", "XDG_CONFIG_HOME", "helper.log",
                           "~/.config/Orvane"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
  // Fits a terminal of 80 columns.
  std::size_t start = 0;
  // Each turn measures one line, from start to its line break, then moves start past the break.
  // When no break is left, start is not moved, so it points just after the last one. For "ab\ncd"
  // that is 3 against a size of 5, which the check after the loop would catch.
  for (std::size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
  }
  EXPECT_EQ(start, usage.size());  // ends with a line break
}

// ---- the real program

// The program run with the arguments, its data folder, configuration and home
// inside a fresh folder; it must end by itself.
struct Answer {
  os::ProcessResult result;
  // True when the run created no data folder and left the home folder empty.
  bool touchedNothing = false;
};

// Points the data, configuration and home folders into a temporary one, so the run cannot touch
// the real user's files.
Answer runProgram(const std::vector<std::string>& args) {
  test::TempDir tmp;
  const fs::path home = tmp / "home";
  // Home is created beforehand but the data folder is not: the mere existence of the data folder
  // afterwards shows that the program went further than printing.
  fs::create_directories(home);
  Answer a;
  // The limit turns a program that keeps running into a failed test instead of one that hangs.
  a.result = os::runProcess({.program = ORV_PROGRAM,
                             .args = args,
                             .extraEnv = {"ORV_DATA=" + (tmp / "data").string(), "HOME=" + home.string(),
                                          "XDG_CONFIG_HOME=" + (home / ".config").string()},
                             .limit = std::chrono::seconds(20)});
  // Has to be worked out here, before the temporary folder goes out of scope.
  a.touchedNothing = !fs::exists(tmp / "data") && fs::is_empty(home);
  return a;
}

TEST(ProgramFlags, HelpPrintsTheUsageAndStartsNothing) {
  for (const char* flag : {"--help", "-h"}) {
    // --background comes first to show that it does not get the program started when help is also
    // asked for.
    const Answer a = runProgram({"--background", flag});
    EXPECT_FALSE(a.result.timedOut) << flag;
    EXPECT_EQ(a.result.exitCode, 0) << flag;
    // Compared with the text from the function itself, so the program must print it whole and add
    // nothing.
    EXPECT_EQ(a.result.out, usageText()) << flag;
    EXPECT_EQ(a.result.errText, "") << flag;
    EXPECT_TRUE(a.touchedNothing) << flag;
  }
}

// Standard output holds one line and standard error stays empty, so a script can read the version
// directly.
TEST(ProgramFlags, VersionPrintsTheNameAndVersion) {
  const Answer a = runProgram({"--version"});
  EXPECT_EQ(a.result.exitCode, 0);
  EXPECT_EQ(a.result.out, std::string("orvane ") + kVersion + "\n");
  EXPECT_EQ(a.result.errText, "");
  EXPECT_TRUE(a.touchedNothing);
}

// The reason and the usage go to standard error and standard output stays empty, unlike --help,
// which prints the usage there with status 0. -v is refused too, as it is no short form of
// --version.
TEST(ProgramFlags, UnknownArgumentIsRefusedWithTheUsageAndStatusTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--background", "--backgroundx"}, {"setup"}, {"-v"}}) {
    // In each of these lists the argument that gets refused stands last.
    const std::string refused = args.back();
    const Answer a = runProgram(args);
    EXPECT_FALSE(a.result.timedOut) << refused;
    EXPECT_EQ(a.result.exitCode, 2) << refused;
    EXPECT_EQ(a.result.out, "") << refused;
    EXPECT_EQ(a.result.errText, refusalLine(refused) + "\n" + usageText()) << refused;
    EXPECT_TRUE(a.touchedNothing) << refused;
  }
}

}  // namespace
}  // namespace orv
