// Start-up and the menu: single instance, port choice, background flag, the
// menu's items and clicks, and the login item.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include "core/starter.hpp"
#include "core/store.hpp"
#include "fakes/test_clock.hpp"
#include "os/sockets.hpp"
#include "platform/fake/fake_platform.hpp"
#include "platform/login_files.hpp"
#include "shell/listen.hpp"
#include "shell/login_item.hpp"
#include "shell/menu.hpp"
#include "test_support.hpp"

// POSIX leaves this declaration to the program. `start` copies the variables from here for its
// child.
extern char** environ;

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first of n consecutive free ports.
std::int64_t freePorts(int n) {
  // The starting point depends on the process id, so test programs running side by side tend to
  // search different ranges. Process 4321 starts at 20000 + 321 * 10 = 23210. Stopping below 60000
  // leaves room for the n ports under 65535.
  for (std::int64_t base = 20000 + (::getpid() % 2000) * 10; base < 60000; base += 37) {
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
      // Binding is the test for a free port. Each socket is closed at once so that the caller can
      // bind the port itself.
      auto s = os::listenTCP(base + i);
      ok = static_cast<bool>(s);
      if (s) os::closeSocket(*s);
    }
    if (ok) return base;
  }
  // No run of n free ports was found. `Listen::SetUp` checks for this value before using the port.
  return -1;
}

// A server that answers every request with the given status, until destroyed;
// with holdBody, the body never follows the header.
class Answering {
 public:
  // The socket is listening before the constructor returns, so a client may connect at once, even
  // if the thread has not reached `accept` yet.
  Answering(std::int64_t port, int status, bool holdBody = false) : status_(status) {
    fd_ = os::listenTCP(port).value();
    thread_ = std::thread([this, holdBody] {
      for (;;) {
        // `accept` fails once the destructor has shut the socket down, and that ends the thread.
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        (void)::read(c, buf, sizeof buf);
        // The header promises two bytes, the "hi" added below. With `holdBody` they never come, so
        // a client that insists on the full body would keep waiting.
        std::string answer = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: 2\r\n\r\n";
        if (!holdBody) answer += "hi";
        (void)::write(c, answer.data(), answer.size());
        // Keeps the connection open without sending more. The destructor's join therefore depends
        // on the client having hung up.
        if (holdBody) (void)::read(c, buf, sizeof buf);  // until the client hangs up
        ::close(c);
      }
    });
  }
  // The order matters: shutting down wakes a thread blocked in `accept`, which closing the
  // descriptor alone does not do on Linux.
  ~Answering() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Destroying a thread that is still joinable would end the whole program, so it is joined
    // before the members go.
    thread_.join();
  }

 private:
  int fd_;
  int status_;
  std::thread thread_;
};

// Runs `claimPort` against real sockets on this computer. The member order counts: the log needs
// the clock, and the store needs the folder, the clock and the log.
class Listen : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::TestClock clock;
  Log log{clock};
  Store store{tmp.path(), clock, log};
  HttpClient http;
  void SetUp() override {
    // Three free ports in a row, so a test may occupy the first and expect the move to end on the
    // next.
    port = freePorts(3);
    ASSERT_GT(port, 0);
    // This changes the store without writing "settings.json". The first test relies on that to
    // show that an unmoved port causes no write.
    store.update([&](Store::Locked& s) { s.settings.port = port; });
  }
  // The limit bounds the wait for an answer from whatever holds the port. Tests with a listener
  // that stalls pass a shorter one.
  Result<Listener> listen(std::chrono::milliseconds probeLimit = std::chrono::milliseconds(800)) {
    return claimPort(store, http, log, probeLimit);
  }
  // Reads the port from disk, not from the store, to check that a move would survive a restart.
  std::int64_t savedPort() {
    Settings s;
    json::decode(test::readText(tmp / "settings.json"), s);
    return s.port;
  }
  std::int64_t port = 0;
};

TEST_F(Listen, BindsTheConfiguredPortWhenFree) {
  auto s = listen();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->port, port);
  EXPECT_FALSE(fs::exists(tmp / "settings.json"));  // nothing moved, nothing written
  // On success the socket belongs to the caller, who must close it.
  os::closeSocket(s->socket);
}

TEST_F(Listen, FindsARunningInstanceThroughTheSetupPage) {
  // Status 200 is what marks the holder of the port as a running instance. The 404 in a later test
  // marks a foreign program.
  Answering other(port, 200);
  auto s = listen();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "already running");
}

TEST_F(Listen, AnAnswerHeaderIsEnoughWhateverItsBodyDoes) {
  Answering other(port, 200, true);
  auto s = listen(300ms);
  // Closes a wrongly claimed socket before the assertion can leave the test.
  if (s) os::closeSocket(s->socket);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "already running");
}

TEST_F(Listen, MovesPastAForeignProgramAndSavesThePort) {
  Answering foreign(port, 404);
  auto s = listen();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->port, port + 1);
  EXPECT_EQ(savedPort(), port + 1);
  // The move must reach both the file and the settings in memory, or the two would name different
  // ports.
  EXPECT_EQ(store.settingsCopy().port, port + 1);
  os::closeSocket(s->socket);
}

TEST_F(Listen, SilentListenerCostsOnlyTheProbeLimit) {
  // The kernel completes connections to a listening socket without any `accept`, so the probe
  // connects and then waits for its whole limit.
  auto silent = os::listenTCP(port);  // accepts connections, never answers
  auto s = listen(300ms);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->port, port + 1);
  os::closeSocket(s->socket);
  os::closeSocket(silent.value());
}

TEST_F(Listen, PortsPastTheTopCountAsBusy) {
  // Replaces the port chosen in `SetUp`, so that the search soon runs past 65535, the highest port
  // number.
  store.update([](Store::Locked& s) { s.settings.port = 65530; });
  std::vector<int> held;
  // Occupies the six ports from 65530 to 65535. Candidates above them do not exist and must count
  // as busy, not wrap round to a low number.
  for (int p = 65530; p <= 65535; ++p) {
    auto s = os::listenTCP(p);
    if (!s) GTEST_SKIP() << "port " << p << " is in use here";
    held.push_back(*s);
  }
  auto s = listen(200ms);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "no free port near 65530");
  for (int fd : held) os::closeSocket(fd);
}

// ---- the whole program

// A started program, killed when the object ends.
struct Child {
  // -1 means there is no process to stop or wait for.
  pid_t pid = -1;
  Child() = default;
  // Takes over the process and leaves -1 behind, so that one object alone kills it. Declaring this
  // also rules out copies.
  Child(Child&& o) noexcept : pid(o.pid) { o.pid = -1; }
  ~Child() { stop(); }
  void stop() {
    // The check is vital: `kill` with -1 would signal every process this user may signal. Waiting
    // after the kill keeps the child from staying a zombie.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  // Returns the exit status, or -1 when a signal ended the program. The pid is cleared because it
  // has been reaped and the system may reuse the number, which `stop` must not kill.
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

Child start(const std::string& program, const fs::path& data, std::vector<std::string> args) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    // An inherited data folder is dropped so that the one added below is the single entry. Without
    // DISPLAY the child finds no X display, even when the tests run on a desktop.
    if (s.rfind("ORV_DATA=", 0) != 0 && s.rfind("DISPLAY=", 0) != 0) env.push_back(s);
  }
  env.push_back("ORV_DATA=" + data.string());
  // By convention the first argument is the program's own path.
  args.insert(args.begin(), program);
  // These arrays point into the strings of `args` and `env`, so they are filled after both lists
  // are complete. A later insertion could move the strings and leave the pointers dangling.
  std::vector<char*> a, e;
  for (auto& s : args) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : env) e.push_back(s.data());
  e.push_back(nullptr);
  Child r;
  posix_spawn(&r.pid, program.c_str(), nullptr, nullptr, a.data(), e.data());
  return r;
}

// Uses the steady clock, so a change of the system time neither shortens nor lengthens the wait.
bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = 10s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (cond()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One last check, for a condition that became true during the final sleep.
  return cond();
}

TEST(Program, BackgroundStartWritesTheFirstStartFilesAndTheStartLine) {
  test::TempDir tmp;
  const std::int64_t port = freePorts(2);
  const fs::path data = tmp / "data";
  fs::create_directories(data);
  // Must be in place before the start, because the program takes its port from here.
  ASSERT_TRUE(os::writeFile(data / "settings.json", "{\"port\": " + std::to_string(port) + "}", 0600));
  Child r = start(ORV_PROGRAM, data, {"--background"});
  // The whole file has to match, so this must be the first line of the log. The closing `[^]*`
  // accepts any later text including line breaks, which a dot would not.
  const std::regex startLine("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d Orvane 1\\.0\\.2 on port " +
                             std::to_string(port) + "\n[^]*");
  ASSERT_TRUE(waitFor([&] { return std::regex_match(test::readText(data / "helper.log"), startLine); }))
      << test::readText(data / "helper.log");
  // Checked without waiting: these files must exist by the time the start line is logged.
  EXPECT_TRUE(fs::exists(data / "deck.json"));
  EXPECT_TRUE(fs::exists(data / "Backups"));
  EXPECT_EQ(test::modeOf(data / "helper.log"), 0600u);
  // Without a display there is no tray, said in one line.
  EXPECT_TRUE(waitFor([&] { return test::readText(data / "helper.log").find("no display") != std::string::npos; }));
}

TEST(Program, OpensTheSetupPageUnlessInTheBackground) {
  for (bool background : {true, false}) {
    test::TempDir tmp;
    const std::int64_t port = freePorts(2);
    ASSERT_TRUE(os::writeFile(tmp / "settings.json", "{\"port\": " + std::to_string(port) + "}", 0600));
    // Declared after `tmp`, so each round kills its program before the folder is removed.
    Child r = start(ORV_TESTBED, tmp.path(),
                    background ? std::vector<std::string>{"--background"} : std::vector<std::string>{});
    const std::string opened = "\"target\":\"http://127.0.0.1:" + std::to_string(port) + "/setup\"";
    // Waits until the program is up. Otherwise the background round could pass merely because
    // nothing had started yet.
    ASSERT_TRUE(waitFor([&] { return test::readText(tmp / "helper.log").find("on port") != std::string::npos; }));
    // Absence can only be shown by waiting a while, so the background round always costs its 1.5
    // seconds. The foreground round returns as soon as the call is recorded.
    const bool seen = waitFor([&] { return test::readText(tmp / "platform-calls.jsonl").find(opened) != std::string::npos; },
                              background ? 1500ms : 10s);
    EXPECT_EQ(seen, !background) << (background ? "background" : "foreground");
  }
}

TEST(Program, FirstStartOfTheTestbedTakesTheDefaultAppsOfItsTestbedFile) {
  test::TempDir tmp;
  const std::int64_t port = freePorts(2);
  ASSERT_TRUE(os::writeFile(tmp / "settings.json", "{\"port\": " + std::to_string(port) + "}", 0600));
  ASSERT_TRUE(os::writeFile(tmp / "testbed.json",
                            R"({"defaultApps": [{"name": "Web", "path": "/apps/web.desktop"}]})", 0600));
  Child r = start(ORV_TESTBED, tmp.path(), {"--background"});
  // The deck is read right after this line appears, so the program must store it before logging
  // its start.
  ASSERT_TRUE(waitFor([&] { return test::readText(tmp / "helper.log").find("on port") != std::string::npos; }));
  Deck stored;
  ASSERT_TRUE(json::decode(test::readText(tmp / "deck.json"), stored));
  // Compares the profiles alone, in compact JSON, with the starter deck built from the same single
  // app.
  EXPECT_EQ(json::compact(stored.profiles), json::compact(starterDeck({{"Web", "/apps/web.desktop"}}).profiles));
}

TEST(Program, UnusableDataFolderEndsWithStatusOne) {
  test::TempDir tmp;
  ASSERT_TRUE(os::writeFile(tmp / "file", "x", 0600));
  // The data path is a regular file, so no folder can be used or created there. The file must also
  // survive untouched.
  Child r = start(ORV_TESTBED, tmp / "file", {});
  EXPECT_EQ(r.wait(), 1);
  EXPECT_EQ(test::readText(tmp / "file"), "x");
}

// ---- the menu

class Menu : public ::testing::Test {
 protected:
  test::TempDir tmp;
  FakePlatform platform;
  FakePlatform* fake = &platform;
  test::TestClock clock;
  Log log{clock};
  LoginItem loginItem{platform, {}};
  FakeTray tray;
  // Optional because the port is known only when a test shows the menu. Declared after the tray,
  // so it is also destroyed before it.
  std::optional<orv::Menu> menu;
  void SetUp() override { fake->loginDir = (tmp / "autostart").string(); }
  void TearDown() override {
    // Stopping comes first: the menu's click task ends when it sees the stop, and only then may
    // the menu go.
    tray.stop();
    menu.reset();  // the click task has seen the stop and ended
  }
  // The menu on the bound port, as the tray's ready callback builds it.
  void showMenu(std::int64_t port) {
    menu.emplace(platform, loginItem, log, port);
    menu->build(tray);
  }
  // The first wait lets earlier work finish, so the click meets a ready menu. The second lets the
  // click's effects land before the test looks at them.
  void clickAndSettle(int index) {
    tray.waitIdle();
    ASSERT_TRUE(tray.click(index));
    tray.waitIdle();
  }
};

TEST_F(Menu, HasItsItemsAndOpensPagesOnTheBoundPort) {
  showMenu(8860);
  // The positions matter to the other tests, which click by index: 3 is the login item and 5 is
  // Quit.
  ASSERT_EQ(tray.items.size(), 6u);
  EXPECT_EQ(tray.tooltip, "Orvane");
  EXPECT_EQ(tray.items[0].title, "Connect a tablet or phone…");
  EXPECT_EQ(tray.items[0].tooltip, "Show the QR code to scan");
  EXPECT_EQ(tray.items[1].title, "Edit keys…");
  EXPECT_EQ(tray.items[1].tooltip, "Change keys, pages and profiles");
  EXPECT_EQ(tray.items[2].title, "");
  EXPECT_EQ(tray.items[3].title, "Start with this computer");
  EXPECT_EQ(tray.items[3].tooltip, "Open Orvane when you log in");
  EXPECT_TRUE(tray.items[3].checkable);
  EXPECT_FALSE(tray.items[3].checked);
  EXPECT_EQ(tray.items[5].title, "Quit Orvane");
  EXPECT_EQ(tray.icon.name, "com.halcyra.orvane-symbolic");
  // The built-in icon must equal the packaged file byte for byte, so a change to one has to be
  // made in the other.
  EXPECT_EQ(tray.icon.svg, test::readText(fs::path(ORV_SOURCE_DIR) / "packaging/linux" / (tray.icon.name + ".svg")));
  EXPECT_EQ(tray.icon.png, trayIconPNG());

  // Each click settles before the next, which makes the order of the recorded calls certain: edit,
  // then setup.
  clickAndSettle(1);
  clickAndSettle(0);
  auto calls = fake->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], R"({"call":"openWithDefault","target":"http://127.0.0.1:8860/edit"})");
  EXPECT_EQ(calls[1], R"({"call":"openWithDefault","target":"http://127.0.0.1:8860/setup"})");
}

TEST_F(Menu, LoginItemClicksWriteAndRemoveTheFile) {
  showMenu(8851);
  const fs::path file = tmp / "autostart" / "com.halcyra.orvane.desktop";
  clickAndSettle(3);
  EXPECT_TRUE(tray.items[3].checked);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(test::modeOf(file), 0644u);
  // With this flag a start at login opens no setup page.
  EXPECT_NE(test::readText(file).find(" --background\n"), std::string::npos);
  clickAndSettle(3);
  EXPECT_FALSE(tray.items[3].checked);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(Menu, CheckMarkFollowsTheMenuNotTheFile) {
  showMenu(8851);
  ASSERT_TRUE(loginItem.set(true));  // turned on elsewhere (the setup page)
  // The menu does not watch the file, so the mark is stale here. The click acts on the shown
  // state, unchecked, and therefore turns the item on instead of removing it.
  EXPECT_FALSE(tray.items[3].checked);
  clickAndSettle(3);  // writes it again, as the opposite of the shown state
  EXPECT_TRUE(tray.items[3].checked);
  EXPECT_TRUE(loginItem.enabled());
}

TEST_F(Menu, FailedLoginChangeKeepsTheCheckMark) {
  // A regular file stands in the folder's place, so the entry cannot be written and the click
  // fails.
  ASSERT_TRUE(os::writeFile(tmp / "autostart", "a file where the folder should be", 0600));
  showMenu(8851);
  clickAndSettle(3);
  EXPECT_FALSE(tray.items[3].checked);
}

// Quit stops the tray, so the menu's run returns and the program ends (main
// then stops everything and returns status 0).
TEST_F(Menu, QuitStopsTheTrayAndEndsTheRun) {
  // Must be set before `run`, which gets its tray from the platform. The other tests hand the tray
  // to `build` directly.
  fake->tray = &tray;
  orv::Menu running(platform, loginItem, log, 8851);
  // The future is declared after `running`, so it is destroyed first, and its destructor waits for
  // the run to end before the menu goes.
  auto ran = std::async(std::launch::async, [&] { running.run(); });
  tray.waitIdle();  // built, and waiting for a click
  ASSERT_TRUE(tray.click(5));
  EXPECT_EQ(ran.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(tray.stopped);
  tray.stop();  // ends the run, had Quit not
}

TEST(LoginItem, RemovingAMissingItemSucceeds) {
  test::TempDir tmp;
  FakePlatform platform;
  platform.loginDir = (tmp / "none").string();
  LoginItem item(platform, {});
  EXPECT_FALSE(item.enabled());
  // The wanted end state already holds, so a missing file, even a missing folder, is no error.
  EXPECT_TRUE(item.set(false));
}

TEST(LoginFiles, PropertyListHasItsExactForm) {
  // Quotes stay as they are, since XML requires no escape for them in element text.
  EXPECT_EQ(xmlEsc("a&b<c>\"d'"), "a&amp;b&lt;c&gt;\"d'");
  EXPECT_EQ(launchAgentPlist("/Apps/R&D <1>/Orvane"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\"><dict>\n"
            "<key>Label</key><string>com.halcyra.orvane</string>\n"
            "<key>ProgramArguments</key><array><string>/Apps/R&amp;D &lt;1&gt;/Orvane</string>"
            "<string>--background</string></array>\n"
            "<key>RunAtLoad</key><true/>\n"
            "<key>ProcessType</key><string>Interactive</string>\n"
            "</dict></plist>");
}

TEST(LoginFiles, AutostartEntryQuotesThePath) {
  // Two layers apply. Quoting puts a backslash before the inner quote, and the entry's string
  // format doubles that backslash, so the file holds two. The percent sign is doubled because a
  // single one starts a field code.
  const std::string entry = autostartDesktopEntry("/opt/my apps/\"x\"/or%vane");
  EXPECT_NE(entry.find("Exec=\"/opt/my apps/\\\\\"x\\\\\"/or%%vane\" --background\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
}

TEST(LoginFiles, AutostartEntryGivesBackItsProgram) {
  // Reading must undo writing for characters special to the format. In the last path a backslash
  // followed by "s" has to come back as such, not as the space that this sequence means in an
  // entry.
  for (const std::string path : {"/usr/bin/orvane", "/opt/my apps/\"x\"/or%vane", "/home/a/b\\c/$HOME/`x`/orvane",
                                 "/tmp/tab\tand\\s/orvane"}) {
    EXPECT_EQ(autostartProgramPath(autostartDesktopEntry(path)), path) << path;
  }
  // Entries written by hand or by others.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[Desktop Entry]\nExec=/usr/bin/orvane --background\n", "/usr/bin/orvane"},
      {"[Desktop Entry]\nExec = /usr/bin/orvane\n", "/usr/bin/orvane"},
      {"[Desktop Entry]\nExec=orvane --background\n", "orvane"},
      {"[Desktop Entry]\nExec=/usr/bin/orvane %U\n", "/usr/bin/orvane"},
      {"[Desktop Entry]\nExec=/opt/%f/orvane\n", ""},
      {"[Desktop Entry]\nExec=\"/opt/orvane --background\n", ""},
      {"[Desktop Entry]\nName=Orvane\n", ""},
      {"[Desktop Action x]\nExec=/usr/bin/other\n[Desktop Entry]\nExecutable=/x\nExec=/usr/bin/orvane\n",
       "/usr/bin/orvane"},
      {"", ""},
  };
  // An empty result means no program could be determined: a field code inside the path, an
  // unclosed quote or no Exec line. Arguments after the program are dropped, other groups are
  // skipped, and "Executable" is not mistaken for "Exec".
  for (const auto& [entry, program] : cases) EXPECT_EQ(autostartProgramPath(entry), program) << entry;
}

// At start, a login item naming a program that is gone is pointed at the
// running one; any other login item stays as it is.
class LoginItemAtStart : public ::testing::Test {
 protected:
  test::TempDir tmp;
  FakePlatform platform;
  LoginItem item{platform, {}};
  fs::path file = tmp / "autostart" / "com.halcyra.orvane.desktop";
  // The test program itself is the running one here. The path is resolved in full because the
  // tests compare it as text with what is written.
  std::string running = fs::canonical("/proc/self/exe").string();
  void SetUp() override {
    platform.loginDir = (tmp / "autostart").string();
    fs::create_directories(tmp / "autostart");
  }
  void write(const std::string& content) { ASSERT_TRUE(os::writeFile(file, content, 0644)); }
};

TEST_F(LoginItemAtStart, ProgramGoneWithItsBuildFolderIsReplacedByTheRunningOne) {
  // This path is never created, which to the check is the same as a removed build.
  const std::string gone = (tmp / "build" / "orvane").string();  // the folder was removed
  write(autostartDesktopEntry(gone));
  auto followed = item.followRunningProgram();
  ASSERT_TRUE(followed) << followed.error();
  // The result is the path that was replaced. An empty one means the item was left alone.
  EXPECT_EQ(*followed, gone);
  EXPECT_EQ(test::readText(file), autostartDesktopEntry(running));
  EXPECT_EQ(test::modeOf(file), 0644u);
  // Done once: the next start finds it current.
  followed = item.followRunningProgram();
  ASSERT_TRUE(followed);
  EXPECT_EQ(*followed, "");
}

TEST_F(LoginItemAtStart, AnyOtherItemStaysAsItIs) {
  fs::create_directories(tmp / "other");
  ASSERT_TRUE(os::writeFile(tmp / "other" / "orvane", "#!/bin/sh\n", 0755));
  // Five reasons to leave an item alone. The bare name is no full path whose existence could be
  // checked, and the last entry gives no program because of its field code.
  for (const std::string& content :
       {autostartDesktopEntry((tmp / "other" / "orvane").string()),  // another program that exists
        autostartDesktopEntry(running),                              // this one
        std::string("[Desktop Entry]\nExec=orvane --background\n"),  // found through PATH
        std::string("[Desktop Entry]\nName=Orvane\n"),               // no program to check
        std::string("[Desktop Entry]\nExec=/gone/%f/orvane\n")}) {
    write(content);
    auto followed = item.followRunningProgram();
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_EQ(*followed, "") << content;
    // The text must be identical, so an entry edited by hand keeps its form.
    EXPECT_EQ(test::readText(file), content);
  }
  fs::remove(file);  // off: nothing is written
  auto followed = item.followRunningProgram();
  ASSERT_TRUE(followed);
  EXPECT_FALSE(fs::exists(file));
}

TEST(TrayIcon, IsA44PixelPicture) {
  const std::string png = trayIconPNG();
  // The reads below reach up to byte 23, so the length is checked first.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // Joins four bytes, highest first, as PNG stores its numbers. The casts are needed because
  // `char` may be signed, and a byte of 128 or more would then turn negative and spoil the sum.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  // The width follows an 8-byte signature, a 4-byte length and a 4-byte chunk name, which puts it
  // at 16. The height comes next, at 20.
  EXPECT_EQ(be32(16), 44);
  EXPECT_EQ(be32(20), 44);
}

}  // namespace
}  // namespace orv
