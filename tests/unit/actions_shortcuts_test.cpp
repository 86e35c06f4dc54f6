// Apple Shortcuts against a fake "shortcuts" tool written as a shell script.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "actions/shortcuts.hpp"
#include "actions_fake.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "test_support.hpp"

namespace orv::test {

namespace fs = std::filesystem;

const char* kFakeTool = R"SH(#!/bin/sh
log="$(dirname "$0")/calls.log"
if [ "$1" = list ]; then
  echo "list $*" >> "$log"
  case "$2" in
    --folders) printf 'Home\n  Work  \n\n' ;;
    --folder-name) [ "$3" = Home ] && printf 'Lights on\nBoth\n'; [ "$3" = Work ] && printf 'Both\n' ;;
    *) printf 'Lights on\nBoth\n\n Loose \n' ;;
  esac
  exit 0
fi
if [ "$1" = view ]; then echo "view $2" >> "$log"; exit 0; fi
name="$2"; shift 2
echo "args $name $*" >> "$log"
in=""; out=""
while [ $# -gt 0 ]; do
  case "$1" in --input-path) in="$2"; shift 2;; --output-path) out="$2"; shift 2;; *) shift;; esac
done
echo "dir $(dirname "$out")" >> "$log"
case "$name" in
  echo) printf "got:" > "$out"; if [ -n "$in" ]; then cat "$in" >> "$out"; fi;;
  stdout) echo "from stdout";;
  missing) echo "Error: Couldn’t find shortcut “$name”" >&2; exit 1;;
  missing2) echo "SHORTCUT NOT FOUND" >&2; exit 1;;
  missing3) printf "I COULDN'T FIND it\nsecond line\n" >&2; exit 1;;
  fails) printf '  Step 3 failed  \nmore\n' >&2; exit 1;;
  broken) exit 1;;
  slow) echo partial; sleep 40;;
  sleepy*) echo "start $name" >> "$log"; sleep 1; echo "end $name" >> "$log";;
esac
)SH";

// Gives each test its own folder with the script and a log that starts out missing. Inside this
// namespace the fixture's name hides the class under test, which is why that class is written
// orv::Shortcuts throughout.
class Shortcuts : public FakeDesktop {
 protected:
  void SetUp() override {
    FakeDesktop::SetUp();
    tool = dir / "shortcuts";
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is first run.
    std::ofstream(tool) << kFakeTool;
    fs::permissions(tool, fs::perms::owner_all);
    // A limit of 1.5 seconds lets the "slow" shortcut, which sleeps for 40, run into it without
    // holding up the tests.
    shortcuts.emplace(platform, clock, ShortcutsTool{tool.string(), std::chrono::milliseconds(1500)});
  }
  // Reads the log afresh on each call and keeps the lines that start with the prefix. The empty
  // prefix keeps every line, and a log not yet written gives an empty list.
  std::vector<std::string> logLines(const std::string& prefix = "") {
    std::ifstream f(dir / "calls.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(f, line);) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }
  // Must stay above dir, which is initialised from it. Members go in reverse order, so shortcuts
  // is destroyed before the folder it works in.
  TempDir tmp;
  const fs::path dir = tmp.path();
  fs::path tool;
  // Filled in SetUp, because the tool's path is not known until then.
  std::optional<orv::Shortcuts> shortcuts;
};

const std::string kNoShortcut =
    "There is no shortcut called “NAME” in the Shortcuts app on this Mac yet. To make it: press and hold any key "
    "to start editing, tap this key, then tap “Make / change in Shortcuts”.";

// Puts the name in place of the four letters NAME, giving the full sentence expected for a
// shortcut that does not exist.
std::string noShortcut(const std::string& name) {
  std::string s = kNoShortcut;
  s.replace(s.find("NAME"), 4, name);
  return s;
}

// The name is trimmed before use: the script would not recognise " echo " with its spaces. Text on
// stdout counts as output when no output file was written, and output printed before a timeout is
// kept. The three "missing" cases vary capitals and the form of the apostrophe, yet give the same
// sentence. Other errors show the trimmed first line of stderr, or a general sentence when stderr
// is empty.
TEST_F(Shortcuts, OutputsAndSentences) {
  struct Case {
    std::string name, input, output;
    std::string error;  // empty: success
  } cases[] = {
      {" echo ", "", "got:", ""},
      {"echo", "Grüße\nzwei", "got:Grüße\nzwei", ""},
      {"stdout", "", "from stdout\n", ""},
      {"missing", "", "", noShortcut("missing")},
      {"missing2", "", "", noShortcut("missing2")},
      {"missing3", "", "", noShortcut("missing3")},
      {"fails", "", "", "“fails”: Step 3 failed"},
      {"broken", "", "", "“broken”: the shortcut stopped with an error — open it in Shortcuts to see which step"},
      {"slow", "", "partial\n", "“slow” took longer than 30 seconds"},
      {"  ", "", "", "no shortcut chosen"},
  };
  for (const auto& c : cases) {
    auto r = shortcuts->run(c.name, c.input);
    EXPECT_EQ(r.output, c.output) << c.name;
    EXPECT_EQ(r.outcome.error(), c.error) << c.name;
    EXPECT_EQ(static_cast<bool>(r.outcome), c.error.empty()) << c.name;
  }
  // Every run's private folder is gone afterwards, successful or not.
  auto dirs = logLines("dir ");
  // Ten cases but nine folders: the blank name is refused before the tool is started.
  ASSERT_EQ(dirs.size(), 9u);
  for (const auto& d : dirs) {
    EXPECT_NE(d.find("/orv-sc-"), std::string::npos) << d;
    // substr(4) drops the leading "dir " and leaves the path.
    EXPECT_FALSE(fs::exists(d.substr(4))) << d;
  }
}

// The input file is named only when there is input, while the output file and its type are passed
// both times. The script drops the first two words before logging, so the command word and the
// name are not among the logged arguments.
TEST_F(Shortcuts, Arguments) {
  ASSERT_TRUE(shortcuts->run("echo", "").outcome);
  ASSERT_TRUE(shortcuts->run("echo", "in").outcome);
  auto args = logLines("args ");
  ASSERT_EQ(args.size(), 2u);
  // The runs follow one another, so the first "dir" line belongs to the first "args" line and the
  // second to the second.
  const std::string folder = logLines("dir ")[0].substr(4), folder2 = logLines("dir ")[1].substr(4);
  EXPECT_EQ(args[0], "args echo --output-path " + folder + "/out.txt --output-type public.plain-text");
  EXPECT_EQ(args[1], "args echo --input-path " + folder2 + "/in.txt --output-path " + folder2 +
                         "/out.txt --output-type public.plain-text");
}

TEST_F(Shortcuts, SameNameRunsOneAfterTheOtherAndAtMostThreeAtOnce) {
  // A longer limit than the fixture's, so that one-second sleeps that may wait for each other are
  // not cut off.
  orv::Shortcuts slow(platform, clock, {tool.string(), std::chrono::seconds(30)});
  auto runAll = [&](const std::vector<std::string>& names) {
    std::vector<std::thread> ts;
    // The name is copied into each thread, while the one Shortcuts object is shared, since its
    // queueing is what is being tested.
    for (const auto& n : names) ts.emplace_back([&slow, n] { EXPECT_TRUE(slow.run(n, "").outcome); });
    for (auto& t : ts) t.join();
  };
  // Replays the log and returns the highest number of runs open together. Start, end, start, end
  // gives 1; start, start, start, end, start gives 3, as the count goes 1, 2, 3, 2, 3.
  auto mostAtOnce = [&] {
    int now = 0, most = 0;
    for (const auto& line : logLines()) {
      if (line.rfind("start ", 0) == 0) most = std::max(most, ++now);
      if (line.rfind("end ", 0) == 0) --now;
    }
    return most;
  };
  runAll({"sleepy", "sleepy"});
  EXPECT_EQ(mostAtOnce(), 1);
  // Without this the second count would also include the two runs above. The script creates the
  // log again when it next appends.
  fs::remove(dir / "calls.log");
  runAll({"sleepy1", "sleepy2", "sleepy3", "sleepy4"});
  EXPECT_EQ(logLines("end ").size(), 4u);
  // Exactly 3 shows two things: the fourth run waited, and different names do run side by side.
  EXPECT_EQ(mostAtOnce(), 3);
}

// The limit includes the ellipsis: 24 characters fit as they are, while 25 become 23 and "…".
// Blank lines at the start are skipped and the chosen line is trimmed.
TEST_F(Shortcuts, FirstLine) {
  const std::string s24 = "abcdefghijklmnopqrstuvwx";
  EXPECT_EQ(firstLine(s24, 24), s24);
  EXPECT_EQ(firstLine(s24 + "y", 24), s24.substr(0, 23) + "…");
  EXPECT_EQ(firstLine("  \n first line \nsecond", 24), "first line");
  EXPECT_EQ(firstLine("äöüäöü", 4), "äöü…");  // characters, not bytes
  EXPECT_EQ(firstLine("", 24), "");
}

// The order comes from the full listing and the folders from one further call per folder. "Both"
// is in Home and Work and ends up with Work, the folder read later. "Loose" is in neither, so its
// folder member is left out.
TEST_F(Shortcuts, ListingWithFoldersAndCache) {
  auto list = shortcuts->list(false);
  EXPECT_EQ(json::compact(list),
            R"([{"name":"Lights on","folder":"Home"},{"name":"Both","folder":"Work"},{"name":"Loose"}])");
  EXPECT_EQ(logLines("list ").size(), 4u);  // folders, two folders, all
  clock.advance(std::chrono::seconds(19));
  EXPECT_EQ(shortcuts->list(false).size(), 3u);
  EXPECT_EQ(logLines("list ").size(), 4u);
  // Passing true goes past a listing that is still fresh, adding four more calls to the tool.
  EXPECT_EQ(shortcuts->list(true).size(), 3u);
  EXPECT_EQ(logLines("list ").size(), 8u);
  // At an age of 20 seconds the listing is no longer reused, whereas at 19 it still was.
  clock.advance(std::chrono::seconds(20));
  shortcuts->list(false);
  EXPECT_EQ(logLines("list ").size(), 12u);
}

// In the name, spaces, the slash and the two bytes of é are percent-encoded, while & + : = @ and ~
// stay as they are. Creating goes through the platform's open call, editing through the tool's
// view command.
TEST_F(Shortcuts, OpeningTheApp) {
  ASSERT_TRUE(shortcuts->openCreate("Lights on/off & more+x:y=z@w~é"));
  auto opened = calls("openWithDefault");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].at("target").as_string(),
            "shortcuts://create-shortcut?name=Lights%20on%2Foff%20&%20more+x:y=z@w~%C3%A9");
  ASSERT_TRUE(shortcuts->openEdit("Good night"));
  // Polls the log, since the tool may write its line after openEdit has returned.
  EXPECT_TRUE(eventually([&] { return logLines("view ") == std::vector<std::string>{"view Good night"}; }));
}

TEST_F(Shortcuts, WithoutTheToolThereIsNoMac) {
  orv::Shortcuts absent(platform, clock, {(dir / "absent").string()});
  EXPECT_FALSE(absent.supported());
  EXPECT_EQ(absent.run("x", "").outcome.error(), "Apple Shortcuts keys need a Mac (macOS 12 or later)");
  // The blank name is checked before the tool is looked for, so it gets its own sentence even
  // here.
  EXPECT_EQ(absent.run(" ", "").outcome.error(), "no shortcut chosen");
  EXPECT_EQ(absent.openCreate("x").error(), "Apple Shortcuts needs a Mac");
  EXPECT_EQ(absent.openEdit("x").error(), "Apple Shortcuts needs a Mac");
  EXPECT_TRUE(absent.list(true).empty());
  // The refused calls must not reach the platform either, so no app or address is opened.
  EXPECT_TRUE(calls().empty());
}

}  // namespace orv::test
