// The desktop's default apps for the starter layout's app keys: mimeapps.list
// files of private XDG folders, the menu-category fallback, and the first
// start of the real program with them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api/http_client.hpp"
#include "core/deck.hpp"
#include "core/json.hpp"
#include "core/starter.hpp"
#include "platform/linux/backend.hpp"
#include "unit/test_support.hpp"

extern char** environ;

namespace orv::test {
namespace {

namespace fs = std::filesystem;
namespace lb = linux_backend;
using namespace std::chrono_literals;

// Private XDG folders: configuration (home and system), data (home and
// system); every variable is put back afterwards.
class DefaultApps : public ::testing::Test {
 protected:
  // Declared first because the variables below take their paths from it. Members are destroyed in
  // reverse order, so the environment is restored before the folder goes.
  TempDir tmp;
  ScopedEnv configHome{"XDG_CONFIG_HOME", (tmp / "config").string()};
  ScopedEnv configDirs{"XDG_CONFIG_DIRS", (tmp / "etc").string()};
  ScopedEnv dataHome{"XDG_DATA_HOME", (tmp / "home").string()};
  // Only the private folder is listed, so apps installed on the machine cannot appear in the
  // results.
  ScopedEnv dataDirs{"XDG_DATA_DIRS", (tmp / "sys").string()};
  // A list separated by colons; its second name, in lower case, gives the gnome-mimeapps.list used
  // below.
  ScopedEnv desktop{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"};

  fs::path write(const std::string& rel, const std::string& text) {
    fs::create_directories((tmp / rel).parent_path());
    // Writing the same path again replaces the file; a test below uses this to turn an app into a
    // deleted one.
    std::ofstream(tmp / rel) << text;
    return tmp / rel;
  }
  // An app in the system's applications folder.
  fs::path app(const std::string& id, const std::string& name, const std::string& categories = "") {
    // Without categories an app can be found only through a list, not through the category
    // fallback.
    return write("sys/applications/" + id,
                 "[Desktop Entry]\nType=Application\nExec=" + id + "\nName=" + name + "\nCategories=" + categories + "\n");
  }
  // The found apps as "name @ file relative to the folder", "-" where none.
  std::vector<std::string> found() {
    std::vector<std::string> out;
    // The result has one place per role in a fixed order: browser, mail, calendar, text editor,
    // file manager. A role without an app keeps its place, so the tests can address roles by
    // index.
    for (const auto& a : lb::defaultApps(lb::desktopEntries)) {
      out.push_back(a.path.empty() ? "-" : a.name + " @ " + fs::relative(a.path, tmp.path()).string());
    }
    return out;
  }
};

TEST_F(DefaultApps, EachRoleFromTheDefaultsOfTheMostImportantList) {
  app("firefox.desktop", "Firefox", "Network;WebBrowser;");
  app("chromium.desktop", "Chromium", "Network;WebBrowser;");
  app("thunderbird.desktop", "Thunderbird", "Email;");
  app("evolution.desktop", "Evolution", "Email;Calendar;");
  app("org.gnome.Calendar.desktop", "Calendar", "Calendar;");
  app("org.gnome.TextEditor.desktop", "Text Editor", "TextEditor;");
  app("org.gnome.Nautilus.desktop", "Files", "FileManager;");
  // Has no categories and lies in a subfolder, so only the id kde-dolphin.desktop in defaults.list
  // can lead to it.
  write("sys/applications/kde/dolphin.desktop", "[Desktop Entry]\nType=Application\nName=Dolphin\n");
  // Most important first: the desktop's own list, the user's list, the
  // system's configuration, then the data folders and the older defaults.list.
  write("config/gnome-mimeapps.list", "[Default Applications]\nx-scheme-handler/http=firefox.desktop\n");
  // The browser here loses to the desktop's own list. The mail line has spaces around the equals
  // sign and two ids, of which the first usable one is taken.
  write("config/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/http=chromium.desktop\r\n"
        "x-scheme-handler/mailto = thunderbird.desktop;evolution.desktop;\n");
  // Supplies the calendar, which no earlier list names. Its mail app loses to the user's list.
  write("etc/mimeapps.list", "[Default Applications]\ntext/calendar=org.gnome.Calendar.desktop\n"
                             "x-scheme-handler/mailto=evolution.desktop\n");
  write("sys/applications/mimeapps.list", "[Default Applications]\ntext/plain=org.gnome.TextEditor.desktop;\n");
  // Read last: its folder app counts, while its text editor loses to mimeapps.list in the same
  // folder.
  write("sys/applications/defaults.list", "[Default Applications]\ninode/directory=kde-dolphin.desktop\n"
                                          "text/plain=chromium.desktop\n");
  EXPECT_EQ(found(), (std::vector<std::string>{
                         "Firefox @ sys/applications/firefox.desktop",
                         "Thunderbird @ sys/applications/thunderbird.desktop",
                         "Calendar @ sys/applications/org.gnome.Calendar.desktop",
                         "Text Editor @ sys/applications/org.gnome.TextEditor.desktop",
                         "Dolphin @ sys/applications/kde/dolphin.desktop",
                     }));
}

TEST_F(DefaultApps, AnUnusableDefaultFallsBackToTheNextThenToTheCategory) {
  // Listed before a-browser in the list below although its name sorts after it, which shows that
  // the order of the list decides.
  app("b-browser.desktop", "Second browser", "WebBrowser;");
  app("a-browser.desktop", "First browser", "Network;WebBrowser;");
  app("mail.desktop", "Mail", "Network;Email;");
  app("hidden-mail.desktop", "Hidden mail", "Email;");
  // Overwrites the entry just made, so the app keeps its file but is marked as deleted.
  write("sys/applications/hidden-mail.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\n");
  write("sys/applications/broken.desktop", "\x01\x02garbage\xff\nName\n[Desktop Entry\n");
  // Has the right category but no name, so neither the list nor the category search may return it.
  write("sys/applications/noname.desktop", "[Desktop Entry]\nType=Application\nCategories=TextEditor;\n");
  // TextEditorX only begins with the wanted category; categories must match as a whole.
  app("notes.desktop", "Almost a text editor", "TextEditorX;Utility;");
  app("calendar.desktop", "Diary", "Office;Calendar;");
  // The calendar line stands in another group and must be ignored. If it were read, Mail would
  // become the calendar app instead of Diary, which is found by category.
  write("config/mimeapps.list",
        "[Default Applications]\n"
        "x-scheme-handler/http=missing.desktop;broken.desktop;b-browser.desktop;a-browser.desktop\n"  // the next usable one
        "x-scheme-handler/mailto=hidden-mail.desktop\n"  // deleted: the category
        "text/plain=noname.desktop\n"                    // no name: the category, and no app has it
        "no equals sign\n[Other Group]\ntext/calendar=mail.desktop\n");
  EXPECT_EQ(found(), (std::vector<std::string>{
                         "Second browser @ sys/applications/b-browser.desktop",
                         "Mail @ sys/applications/mail.desktop",
                         "Diary @ sys/applications/calendar.desktop",
                         "-",
                         "-",
                     }));
}

TEST_F(DefaultApps, RemovedAndAddedAssociations) {
  app("old.desktop", "Old browser", "WebBrowser;");
  app("new.desktop", "New browser");
  app("viewer.desktop", "Viewer");
  // The removal in the user's list also blocks the default that the system's list names below.
  // Viewer has no categories and no default, so only the added association can find it.
  write("config/mimeapps.list", "[Removed Associations]\nx-scheme-handler/http=old.desktop;\n"
                                "[Added Associations]\ntext/plain=viewer.desktop;\n");
  write("sys/applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=old.desktop;new.desktop\n");
  auto apps = found();
  // Index 0 is the browser. Old browser has the right category but is removed for this type, so
  // the next id on the same line is taken.
  EXPECT_EQ(apps[0], "New browser @ sys/applications/new.desktop");
  EXPECT_EQ(apps[3], "Viewer @ sys/applications/viewer.desktop");
}

TEST_F(DefaultApps, BrokenListsNeverStopTheSearch) {
  app("browser.desktop", "Browser", "WebBrowser;");
  fs::create_directories(tmp / "config" / "mimeapps.list");  // a folder where the list should be
  // The length is given because the text contains zero bytes, and the first of them would end an
  // ordinary C string. The 40 bytes stop inside the key name, so there is no equals sign either.
  write("etc/mimeapps.list", std::string("\0\xff\xfe[Default Applications]\0x-scheme-handler/http=", 40));
  // Only separators as a value, a key without an equals sign and a value without a key: none names
  // an app, so the browser comes from its category.
  write("sys/applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=;;\ntext/plain\n=x\n");
  EXPECT_EQ(found(), (std::vector<std::string>{"Browser @ sys/applications/browser.desktop", "-", "-", "-", "-"}));
}

// ---- the real program's first start

struct Program {
  pid_t pid = -1;
  // Ends the program and waits for it, so that no zombie remains. A Program is local to a test, so
  // this happens before the fixture removes the folder the program works in.
  ~Program() {
    // The check is essential: kill with the initial pid of -1 would signal every process the user
    // may signal.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// Checks the condition every 50 ms for up to 10 seconds.
bool waitFor(const std::function<bool()>& cond) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (cond()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One last check, for a condition that came true during the final pause.
  return cond();
}

// A port nobody listens on at the moment.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which lets the kernel choose a free one; getsockname then tells which.
  // The socket is closed again so that the program can bind the port itself.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Starts the program in the background without a display, with the current
// XDG variables; gives its port once it has logged its start line.
int startProgram(Program& p, const fs::path& data) {
  const int port = freePort();
  fs::create_directories(data);
  // Existing settings are kept, so the port chosen above may go unused. That is why the returned
  // port is read from the log.
  if (!fs::exists(data / "settings.json")) std::ofstream(data / "settings.json") << "{\"port\": " << port << "}";
  // The program gets this data folder, and an inherited ORV_DATA is dropped below so that the name
  // occurs only once.
  std::vector<std::string> env{"ORV_DATA=" + data.string()};
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("ORV_DATA=", 0) != 0 && s.rfind("DISPLAY=", 0) != 0) env.push_back(s);
  }
  std::vector<char*> args{const_cast<char*>(ORV_PROGRAM), const_cast<char*>("--background"), nullptr}, envp;
  // These pointers lead into the strings of env, so env must not change until the program has been
  // started.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  // Zero means failure here and below; callers check for a port above zero.
  if (posix_spawn(&p.pid, ORV_PROGRAM, nullptr, nullptr, args.data(), envp.data()) != 0) return 0;
  if (!waitFor([&] { return readText(data / "helper.log").find(" on port ") != std::string::npos; })) return 0;
  const std::string log = readText(data / "helper.log");
  // The searched text has 9 characters, so adding 9 lands on the first digit. For " on port 41000"
  // the result is 41000, and stoi stops at whatever follows the digits.
  return std::stoi(log.substr(log.find(" on port ") + 9));
}

// A file that cannot be decoded is recorded as a failure, but the test goes on, so callers check
// the profiles before indexing them.
Deck storedDeck(const fs::path& data) {
  Deck d;
  EXPECT_TRUE(json::decode(readText(data / "deck.json"), d));
  return d;
}

TEST_F(DefaultApps, FirstStartPutsThemOnTheFirstKeysAndTheStarterAnswerAgrees) {
  const fs::path browser = app("web.desktop", "Web", "WebBrowser;");
  // No list names this app, so it must be found by its category. Mail, calendar and text editor
  // have no app at all.
  const fs::path files = app("files.desktop", "Files", "FileManager;");
  write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=web.desktop\n");
  Program program;
  const fs::path data = tmp / "data";
  const int port = startProgram(program, data);
  ASSERT_GT(port, 0) << readText(data / "helper.log");

  const Deck d = storedDeck(data);
  ASSERT_FALSE(d.profiles.empty());
  const auto& keys = d.profiles[0].pages[0].keys;
  const Deck mac = starterDeck();
  const auto& macKeys = mac.profiles[0].pages[0].keys;
  struct Expected {
    std::string label, path;
  };
  // Only keys 0 and 4 have a found app. Keys 1 to 3 must keep the label and path of the built-in
  // starter layout.
  const Expected expected[] = {{"Web", browser.string()}, {macKeys[1].label, macKeys[1].action->path},
                               {macKeys[2].label, macKeys[2].action->path}, {macKeys[3].label, macKeys[3].action->path},
                               {"Files", files.string()}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys[i].label, expected[i].label);
    EXPECT_EQ(keys[i].icon, "app:" + expected[i].path);
    EXPECT_EQ(keys[i].action->kind, "app");
    EXPECT_EQ(keys[i].action->path, expected[i].path);
  }
  // From the sixth key on nothing may differ. Comparing the JSON text covers every encoded field
  // at once.
  EXPECT_EQ(json::compact(List<Key>(std::vector<Key>(keys.begin() + 5, keys.end()))),
            json::compact(List<Key>(std::vector<Key>(macKeys.begin() + 5, macKeys.end()))));

  // The editor's ready-made profiles are the same layout.
  Answer starter = request(port, "GET", "/api/starter");
  ASSERT_EQ(starter.status, 200);
  EXPECT_EQ(starter.body, "{\"profiles\":" + json::compact(d.profiles) + "}\n");
}

TEST_F(DefaultApps, AStoredLayoutIsNeverRewritten) {
  app("web.desktop", "Web", "WebBrowser;");
  const fs::path data = tmp / "data";
  fs::create_directories(data);
  // The macOS starter keys stored by an earlier start stay as they are.
  Deck old = starterDeck();
  // A fixed old time, so a rewrite with a new time would show in the comparison.
  old.saved = "2024-01-02T03:04:05.000000006+01:00";
  const std::string stored = json::indented(old);
  std::ofstream(data / "deck.json") << stored;
  Program program;
  ASSERT_GT(startProgram(program, data), 0) << readText(data / "helper.log");
  // Compared as text, so even a rewrite with the same content in another layout would fail.
  EXPECT_EQ(readText(data / "deck.json"), stored);
}

}  // namespace
}  // namespace orv::test
