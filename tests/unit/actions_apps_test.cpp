// Apps, files, icons, the app list and the chooser against the fake platform.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "actions/apps.hpp"
#include "actions_fake.hpp"
#include "test_support.hpp"

namespace orv::test {

namespace fs = std::filesystem;

// Runs orv::Apps on a recording fake platform: a test sets what the fake answers, calls apps, then
// compares the result and the calls that reached the platform. Each test gets its own temporary
// folder holding a Tool.app folder and a notes.txt, and the age of the cached app list follows the
// test's clock. The fixture has the same name as the class it tests, hence the qualified orv::Apps
// for the member.
class Apps : public FakeDesktop {
 protected:
  void SetUp() override {
    FakeDesktop::SetUp();
    fs::create_directories(dir / "Tool.app");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test reads it.
    std::ofstream(dir / "notes.txt") << "x";
  }
  TempDir tmp;
  // Initialised from tmp, so it must stay declared after it.
  const fs::path dir = tmp.path();
  orv::Apps apps{platform, clock};
};

TEST_F(Apps, PathsAndIdentifiers) {
  const std::string bundle = (dir / "Tool.app").string();
  ASSERT_TRUE(apps.openApp(bundle));
  ASSERT_TRUE(apps.openApp(bundle + "/"));
  // A name without a slash goes to the platform as an identifier, even when it ends in ".desktop".
  ASSERT_TRUE(apps.openApp("org.gnome.Terminal.desktop"));
  ASSERT_TRUE(apps.openApp("com.apple.Safari"));
  auto byPath = calls("openAppPath");
  ASSERT_EQ(byPath.size(), 2u);
  EXPECT_EQ(byPath[0].at("path").as_string(), bundle);
  auto byID = calls("openAppID");
  ASSERT_EQ(byID.size(), 2u);
  EXPECT_EQ(byID[0].at("id").as_string(), "org.gnome.Terminal.desktop");
  EXPECT_EQ(byID[1].at("id").as_string(), "com.apple.Safari");

  fake->clearCalls();
  EXPECT_EQ(apps.openApp("Safari.app").error(), "app not found: Safari.app");  // a bare bundle name is a path
  EXPECT_EQ(apps.openApp("/Applications/Gone.app/").error(), "app not found: Gone.app");
  EXPECT_EQ(apps.openApp("/usr/share/applications/gone.desktop").error(), "app not found: gone.desktop");
  // Missing apps are refused before the platform is asked anything.
  EXPECT_TRUE(calls().empty());
}

TEST_F(Apps, Icons) {
  fake->icon = "PNGDATA";
  EXPECT_EQ(apps.iconPng("", 256).error(), "no path");
  // The fake has an icon to give here, so this refusal is due to the missing path.
  EXPECT_EQ(apps.iconPng((dir / "missing").string(), 256).error(), "no icon");
  auto icon = apps.iconPng((dir / "notes.txt").string(), 64);
  ASSERT_TRUE(icon);
  EXPECT_EQ(*icon, "PNGDATA");
  // Symbolic links are resolved before the platform is asked.
  fs::create_symlink(dir / "notes.txt", dir / "link.txt");
  fake->clearCalls();
  EXPECT_TRUE(apps.iconPng((dir / "link.txt").string(), 32));
  auto asked = calls("iconPNG");
  ASSERT_EQ(asked.size(), 1u);
  // The expected path is resolved as well, since the temporary folder may itself lie behind a
  // link, as on macOS.
  EXPECT_EQ(asked[0].at("path").as_string(), fs::canonical(dir / "notes.txt").string());
  EXPECT_EQ(num(asked[0], "size"), 32);
  fake->icon.clear();
  EXPECT_EQ(apps.iconPng((dir / "notes.txt").string(), 64).error(), "no icon");
}

TEST_F(Apps, ListKeepsTheFirstOfEachNameAndTheCacheSortsAndLastsAMinute) {
  // Names are compared with their case: the second "Files" is dropped, "files" stays, which leaves
  // four of five.
  fake->apps = {{"zed", "/a/zed.desktop"}, {"Files", "/a/files.desktop"}, {"Alpha", "/a/alpha.desktop"},
                {"files", "/b/files2.desktop"}, {"Files", "/b/files.desktop"}};
  auto listed = apps.listApps();
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[1].path, "/a/files.desktop");

  auto sorted = apps.sortedApps();
  std::vector<std::string> names;
  for (const auto& a : sorted) names.push_back(a.name);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "Alpha");
  // "Files" and "files" take the two middle places; their order is left open.
  EXPECT_EQ(names[3], "zed");

  fake->apps = {{"New", "/n.desktop"}};
  // At 59 seconds the old four are still served; at 61 the list is read again and has one.
  clock.advance(std::chrono::seconds(59));
  EXPECT_EQ(apps.sortedApps().size(), 4u);
  clock.advance(std::chrono::seconds(2));
  ASSERT_EQ(apps.sortedApps().size(), 1u);
}

TEST_F(Apps, Chooser) {
  // White space around the answer and a trailing slash are cut, but "/" stays, as cutting it would
  // leave nothing. The kind is matched exactly: "Folder" asks for a file.
  struct Case {
    std::optional<std::string> chosen;
    std::string kind;
    bool folder;
    std::string path;  // empty: nothing chosen
  } cases[] = {
      {"/home/me/Docs/\n", "folder", true, "/home/me/Docs"},
      {"/", "folder", true, "/"},
      {"  /home/me/a.txt ", "file", false, "/home/me/a.txt"},
      {"/home/me/x", "Folder", false, "/home/me/x"},
      {std::nullopt, "file", false, ""},
  };
  for (const auto& c : cases) {
    fake->clearCalls();
    fake->chosen = c.chosen;
    auto got = apps.chooseOnComputer(c.kind);
    if (c.path.empty()) {
      EXPECT_EQ(got.error(), "nothing chosen");
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.path);
    }
    auto asked = calls("choosePath");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].at("folder").as_bool(), c.folder) << c.kind;
  }
}

TEST_F(Apps, FrontAppComesFromThePlatform) {
  fake->front = {"Text Editor", "org.gnome.TextEditor.desktop"};
  auto f = apps.frontApp();
  EXPECT_EQ(f.name, "Text Editor");
  EXPECT_EQ(f.id, "org.gnome.TextEditor.desktop");
}

}  // namespace orv::test
