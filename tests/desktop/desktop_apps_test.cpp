// Apps, icons, the chooser, opening and statistics of the Linux backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "actions/apps.hpp"
#include "platform/linux/backend.hpp"
#include "platform/linux/desktop_files.hpp"
#include "test_window.hpp"

namespace orv::test {

namespace fs = std::filesystem;
namespace lb = linux_backend;

// A private folder tree, removed afterwards.
struct Folder {
  fs::path dir;
  // The name alone picks the folder, so two Folder objects alive at the same time need different
  // names.
  explicit Folder(const std::string& name) : dir(fs::temp_directory_path() / ("orv-desktop-" + name)) {
    // Clears what a killed run left behind, because its destructor did not run. A missing folder
    // is not an error here.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
  fs::path write(const std::string& rel, const std::string& text) {
    fs::create_directories((dir / rel).parent_path());
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the path is returned. An existing file is replaced; the battery test relies on that to
    // change a capacity.
    std::ofstream(dir / rel) << text;
    return dir / rel;
  }
};

// Reads width and height from the start of a PNG: 8 signature bytes, 4 length bytes and the 4
// letters IHDR put them at offsets 16 and 20, which is why 24 bytes are needed. Anything shorter
// or without the letters gives {0, 0}, so an empty icon fails a size comparison instead of reading
// out of range.
std::pair<int, int> pngSize(const std::string& png) {
  if (png.size() < 24 || png.substr(1, 3) != "PNG") return {0, 0};
  // Joins four bytes, highest first: 00 00 01 00 gives 1 << 8 = 256. Without the unsigned casts a
  // byte above 127 would be sign-extended and overwrite the higher bits.
  auto be = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  return {be(16), be(20)};
}

// The XDG folders point at a private tree for the whole run, set before any
// desktop file is read.
class AppsEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    data = std::make_unique<Folder>("data");
    setenv("XDG_DATA_HOME", (data->dir / "home").c_str(), 1);
    // The system's folders stay last: icon themes and file types live there.
    setenv("XDG_DATA_DIRS",
           ((data->dir / "sys1").string() + ":" + (data->dir / "sys2").string() + ":/usr/local/share:/usr/share").c_str(),
           1);
    const std::string entry = "[Desktop Entry]\nType=Application\nExec=orvtest\n";
    // The same file id exists in sys1 below; this folder is searched first, so this entry must
    // win. StartupWMClass equals the class that TestWindow sets by default.
    data->write("home/applications/orv-test.desktop",
                entry + "Name=Orvane Test Window\nStartupWMClass=OrvTest\nIcon=utilities-terminal\n");
    data->write("sys1/applications/orv-test.desktop", entry + "Name=Shadowed copy\n");
    // The subfolder becomes part of the id, kde-editor.desktop. The Name inside the action group
    // must not replace "Editor".
    data->write("sys1/applications/kde/editor.desktop", entry + "Name=Editor\n[Desktop Action new]\nName=New window\n");
    data->write("sys2/applications/hidden.desktop", entry + "Name=Hidden\nNoDisplay=true\n");
    data->write("sys2/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=A link\nURL=http://x\n");
    // Has no StartupWMClass, so a window of class "gedit" can be matched only through the file
    // name.
    data->write("sys2/applications/gedit.desktop", entry + "Name=Text Editor\n");
  }
  std::unique_ptr<Folder> data;
};
// Registered while static objects are set up, thus before any test runs. Google Test owns the
// object; this pointer only lets the tests reach the folder tree.
AppsEnv* appsEnv = static_cast<AppsEnv*>(::testing::AddGlobalTestEnvironment(new AppsEnv));

TEST(LinuxApps, InstalledAppsFromTheXdgFolders) {
  const std::string ours = appsEnv->data->dir.string();
  std::vector<std::string> names;
  // The machine's own apps are in the result too, so only paths that begin with the private tree
  // are kept and shown relative to it.
  for (const auto& a : lb::installedApps()) {
    if (a.path.rfind(ours, 0) == 0) names.push_back(a.name + " @ " + a.path.substr(ours.size()));
  }
  // The order follows the folders (home, sys1, sys2), not the names. The shadowed copy, the
  // NoDisplay entry and the link must be absent.
  EXPECT_EQ(names, (std::vector<std::string>{"Orvane Test Window @ /home/applications/orv-test.desktop",
                                             "Editor @ /sys1/applications/kde/editor.desktop",
                                             "Text Editor @ /sys2/applications/gedit.desktop"}));
  auto entries = lb::desktopEntries();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[1].id, "kde-editor.desktop");
}

TEST(LinuxApps, FrontAppFromTheActiveWindow) {
  if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  TestWindow win("OrvTest");
  win.setActive(true);
  auto f = lb::frontApp(lb::desktopEntries);
  EXPECT_EQ(f.name, "Orvane Test Window");
  EXPECT_EQ(f.id, "orv-test.desktop");

  win.setClass("gedit");  // matched by its desktop file id
  f = lb::frontApp(lb::desktopEntries);
  EXPECT_EQ(f.name, "Text Editor");
  EXPECT_EQ(f.id, "gedit.desktop");

  // No entry matches this class, so the class itself becomes the name and the id stays empty.
  win.setClass("Unknown-App");
  f = lb::frontApp(lb::desktopEntries);
  EXPECT_EQ(f.name, "Unknown-App");
  EXPECT_EQ(f.id, "");

  win.setActive(false);
  f = lb::frontApp(lb::desktopEntries);
  EXPECT_EQ(f.name, "");
  EXPECT_EQ(f.id, "");
}

TEST(LinuxApps, IconsAsPNGOfTheAskedSize) {
  Folder f("icons");
  const auto doc = f.write("notes.txt", "hello");
  const auto app = appsEnv->data->dir / "home/applications/orv-test.desktop";
  // Three kinds of path: a plain file, a folder and a desktop entry that names its own icon.
  for (const auto& path : {doc, f.dir, app}) {
    for (int size : {16, 256}) {
      auto png = lb::iconPNG(path.string(), size);
      EXPECT_EQ(pngSize(png), std::make_pair(size, size)) << path << " " << size;
    }
  }
  // A missing path or a size of zero gives an empty string, not a generic icon.
  EXPECT_EQ(lb::iconPNG((f.dir / "missing").string(), 64), "");
  EXPECT_EQ(lb::iconPNG(doc.string(), 0), "");
}

// Programs the backend starts, replaced by scripts that note their arguments.
class FakeTools : public ::testing::Test {
 protected:
  void SetUp() override {
    oldPath = std::getenv("PATH");
    for (const char* tool : {"zenity", "xdg-open", "gio"}) {
      // One script serves as all three tools and tells them apart by the name it was started with.
      // It adds one line of name and arguments to the log; $* joins the arguments with spaces, so
      // their borders are not visible there. Only zenity prints a path, playing the user's choice.
      auto script = tools.write(std::string("bin/") + tool,
                                "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> \"" + (tools.dir / "log").string() +
                                    "\"\n[ \"$(basename \"$0\")\" = zenity ] && printf '/home/me/My Folder\\n'\nexit 0\n");
      fs::permissions(script, fs::perms::owner_all);
    }
    // The scripts come first and hide the real tools. The old folders must stay, since the scripts
    // themselves need basename.
    setenv("PATH", ((tools.dir / "bin").string() + ":" + oldPath).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }
  // Rereads the log every 20 ms until it has the expected number of lines. After 10 seconds it
  // returns what is there, so the comparison in the test shows which line is missing.
  std::vector<std::string> log() {
    std::vector<std::string> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream in(tools.dir / "log");
      out.clear();
      for (std::string line; std::getline(in, line);) out.push_back(line);
      if (out.size() >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return out;
  }
  Folder tools{"tools"};
  std::string oldPath;
  // Must be set before log() is called; with 0 the first read is returned at once.
  std::size_t expected = 0;
};

TEST_F(FakeTools, ChooserAndOpening) {
  auto file = lb::choosePath(false);
  // The value is the tool's raw output, with its final line break.
  EXPECT_EQ(file.value(), "/home/me/My Folder\n");
  auto folder = lb::choosePath(true);
  EXPECT_TRUE(folder) << folder.error();
  const auto app = appsEnv->data->dir / "home/applications/orv-test.desktop";
  EXPECT_TRUE(lb::openAppPath(app.string()));
  EXPECT_TRUE(lb::openAppID("kde-editor.desktop"));
  // An id without the .desktop ending is found as well.
  EXPECT_TRUE(lb::openAppID("gedit"));
  // The unknown id fails before a program is started, so it adds no line to the log.
  EXPECT_EQ(lb::openAppID("no.such.app.desktop").error(), "app not found: no.such.app.desktop");
  EXPECT_TRUE(lb::openWithDefault("https://example.com/a b"));
  // Two choosers, three gio launches and one xdg-open.
  expected = 6;
  auto lines = log();
  std::sort(lines.begin() + 2, lines.end());  // the openers are not awaited
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "zenity --file-selection --title Choose a file for this Orvane key",
                       "zenity --file-selection --title Choose a folder for this Orvane key --directory",
                       "gio launch " + app.string(),
                       "gio launch " + (appsEnv->data->dir / "sys1/applications/kde/editor.desktop").string(),
                       "gio launch " + (appsEnv->data->dir / "sys2/applications/gedit.desktop").string(),
                       "xdg-open https://example.com/a b",
                   }));
}

TEST(LinuxApps, IconsWhileTheTrayLoopRuns) {
  if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
  std::mutex mu;
  std::condition_variable cv;
  Tray* tray = nullptr;
  SystemClock clock;
  Log log(clock);
  // runTray keeps its thread until the tray is stopped, so it gets a thread of its own.
  std::thread loop([&] {
    lb::runTray(
        [&](Tray& t) {
          std::lock_guard lock(mu);
          tray = &t;
          cv.notify_all();
        },
        log);
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return tray != nullptr; }));
  }
  // Drawn on the loop's thread, asked for from several threads at once.
  std::vector<std::thread> askers;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed.
  std::vector<std::string> pngs(4);
  for (int i = 0; i < 4; ++i)
    askers.emplace_back([&, i] { pngs[i] = lb::iconPNG(fs::temp_directory_path().string(), 48); });
  // Wait for the icons before stopping the loop, because the loop is what draws them.
  for (auto& t : askers) t.join();
  for (const auto& png : pngs) EXPECT_EQ(pngSize(png), std::make_pair(48, 48));
  tray->stop();
  loop.join();
}

TEST(LinuxStats, BatteryFromPowerSupplies) {
  Folder f("power");
  EXPECT_EQ(lb::batteryPercentIn(f.dir.string()), -1);  // a desktop without a battery
  f.write("AC/type", "Mains\n");
  f.write("hidpp_battery_0/type", "Battery\n");
  f.write("hidpp_battery_0/scope", "Device\n");
  f.write("hidpp_battery_0/capacity", "12\n");
  EXPECT_EQ(lb::batteryPercentIn(f.dir.string()), -1);  // a mouse's battery does not count
  f.write("BAT1/type", "Battery\n");
  f.write("BAT1/capacity", "55\n");
  f.write("BAT0/type", "Battery\n");
  f.write("BAT0/capacity", "87\n");
  // BAT1 was written first, yet the value of BAT0 is expected: the order of creation does not
  // decide.
  EXPECT_EQ(lb::batteryPercentIn(f.dir.string()), 87);
  // A capacity that is not a number makes the search go on to the next battery instead of
  // reporting 0 or -1.
  f.write("BAT0/capacity", "garbage\n");
  EXPECT_EQ(lb::batteryPercentIn(f.dir.string()), 55);
}

TEST(LinuxStats, ProcessorLoad) {
  auto load = lb::cpuLoad(std::chrono::milliseconds(300), {});
  ASSERT_TRUE(load.has_value());
  EXPECT_GE(*load, 0.0);
  EXPECT_LE(*load, 100.0);
  // A stop ends the measurement at once, without a value.
  std::stop_source stop;
  // The stop is requested before the call, so the 30 second measurement must return early. The
  // limit of 10 seconds leaves room for a slow machine and still proves that the wait was cut
  // short.
  stop.request_stop();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lb::cpuLoad(std::chrono::seconds(30), stop.get_token()).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace orv::test
