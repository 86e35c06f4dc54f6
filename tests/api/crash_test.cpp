// The whole program killed (SIGKILL) at random moments while it stores layouts
// of up to a few MiB and pairs tablets: every file it leaves parses, every
// acknowledged save and pairing is there after the restart, and no temporary
// file outlives the restart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <unistd.h>

#include "api/api_fixture.hpp"
#include "api/http_client.hpp"
#include "api/testbed_process.hpp"
#include "unit/test_support.hpp"
#include "core/deck.hpp"
#include "core/settings.hpp"
#include "os/files.hpp"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 100;

// A layout of one profile named by its mark, with pictures of random sizes
// (up to about 4 MiB in all).
Deck markedDeck(const std::string& mark, std::mt19937& random) {
  Page page;
  page.keys.present();
  const int pictures = std::uniform_int_distribution<int>(0, 10)(random);
  for (int i = 0; i < pictures; ++i) {
    Key k;
    k.id = "k" + std::to_string(i);
    k.slot = i;
    k.label = mark;
    const auto size = std::uniform_int_distribution<std::size_t>(1000, 390000)(random);
    k.icon = "img:data:image/png;base64," + std::string(size, static_cast<char>('A' + i));
    page.keys.push_back(k);
  }
  Profile p;
  p.id = "p";
  p.name = mark;
  p.columns = 6;
  p.rows = 3;
  p.pages = List<Page>{page};
  Deck d;
  d.version = 1;
  d.profiles = List<Profile>{p};
  return d;
}

// What the clients were told, and the save still under way.
struct Acknowledged {
  std::mutex mu;
  std::string savedMark;   // the first profile's name in the last acknowledged save
  std::string savedStamp;  // its saved stamp
  std::string sentMark;    // the save under way, which may or may not be stored
  std::string backupMark;  // the day's backup at the start: a save cut short after its backup
  std::vector<std::string> deviceKeys;
  std::string unexpected;  // an answer no kill explains
  int saves = 0;           // acknowledged saves, over all rounds
  int cutWrites = 0;       // kills that left a temporary file behind
};

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = freePortRange();
    std::ofstream(dir / "settings.json") << "{\"port\": " << port << "}";
  }
  void TearDown() override {
    program.kill();
  }

  // Saves marked layouts one after another until the program stops answering.
  void saveUntilKilled(int round, std::string base, unsigned seed) {
    std::mt19937 random(seed);
    for (int n = 0;; ++n) {
      const std::string mark = "round " + std::to_string(round) + " save " + std::to_string(n);
      const std::string body = R"({"deck":)" + json::compact(markedDeck(mark, random)) + R"(,"base":")" + base + "\"}";
      {
        std::lock_guard lock(acked.mu);
        acked.sentMark = mark;
      }
      Answer a;
      try {
        a = request(port, "POST", "/api/deck/save", body);
      } catch (const std::exception&) {
        return;  // the program is gone
      }
      if (a.status == 0) return;
      std::lock_guard lock(acked.mu);
      if (a.status != 200) {
        acked.unexpected = "save answered " + std::to_string(a.status) + " " + a.body;
        return;
      }
      base = member(a, "saved");
      acked.savedMark = mark;
      acked.savedStamp = base;
      ++acked.saves;
    }
  }

  // Pairs tablets one after another until the program stops answering.
  void pairUntilKilled(const std::string& code) {
    for (;;) {
      Answer a;
      try {
        a = request(port, "POST", "/api/pair", R"({"code":")" + code + R"(","name":"Crash"})",
                    {{"Host", "192.168.1.20:" + std::to_string(port)}});
      } catch (const std::exception&) {
        return;
      }
      if (a.status == 0) return;
      std::lock_guard lock(acked.mu);
      if (a.status != 200 || member(a, "key").empty()) {
        acked.unexpected = "pairing answered " + std::to_string(a.status) + " " + a.body;
        return;
      }
      acked.deviceKeys.push_back(member(a, "key"));
    }
  }

  // The files as the killed program left them: all of them parse and hold
  // what was acknowledged (or the save under way).
  void checkFiles(int round) {
    SCOPED_TRACE("after kill " + std::to_string(round));
    for (const fs::path& folder : {dir, dir / "Backups"}) {
      for (const auto& e : fs::directory_iterator(folder)) acked.cutWrites += e.path().extension() == ".tmp";
    }
    Settings settings;
    ASSERT_TRUE(json::decode(os::readFile(dir / "settings.json").value_or(""), settings)) << "settings.json";
    std::set<std::string> stored;
    for (const Device& d : settings.devices) stored.insert(d.key);
    for (const std::string& key : acked.deviceKeys) ASSERT_TRUE(stored.count(key)) << "lost pairing " << key;

    Deck deck;
    ASSERT_TRUE(json::decode(os::readFile(dir / "deck.json").value_or(""), deck)) << "deck.json";
    ASSERT_FALSE(deck.profiles.empty());
    const std::string mark = deck.profiles[0].name;
    EXPECT_TRUE((mark == acked.savedMark && deck.saved == acked.savedStamp) || mark == acked.sentMark)
        << "deck.json holds " << mark << ", acknowledged " << acked.savedMark << ", under way " << acked.sentMark;

    for (const auto& e : fs::directory_iterator(dir / "Backups")) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".tmp")) continue;  // a write the kill cut short; the restart removes it
      Deck backup;
      EXPECT_TRUE(json::decode(os::readFile(e.path()).value_or(""), backup) && !backup.profiles.empty())
          << "backup " << name << " does not parse";
    }
    if (const std::string backupMark = newestBackupMark(); !backupMark.empty()) {
      EXPECT_TRUE(backupMark == acked.savedMark || backupMark == acked.sentMark || backupMark == acked.backupMark)
          << "the newest backup holds " << backupMark;
    }
  }

  // The first profile's name in the newest backup; empty when it does not parse.
  std::string newestBackupMark() {
    std::string newest;
    for (const auto& e : fs::directory_iterator(dir / "Backups")) {
      const std::string name = e.path().filename().string();
      if (!name.ends_with(".tmp") && name > newest) newest = name;
    }
    Deck latest;
    if (newest.empty() || !json::decode(os::readFile(dir / "Backups" / newest).value_or(""), latest) ||
        latest.profiles.empty())
      return "";
    return latest.profiles[0].name;
  }

  // After a restart: no temporary file is left, and the program serves the layout on disk.
  std::string checkRestart() {
    for (const fs::path& folder : {dir, dir / "Backups"}) {
      for (const auto& e : fs::directory_iterator(folder)) {
        EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path() << " was left behind";
      }
    }
    Deck onDisk;
    EXPECT_TRUE(json::decode(os::readFile(dir / "deck.json").value_or(""), onDisk));
    Answer served = request(port, "GET", "/api/deck");
    EXPECT_EQ(served.status, 200);
    EXPECT_NE(served.body.find("\"saved\":\"" + onDisk.saved + "\""), std::string::npos) << "served another layout";
    acked.savedMark = onDisk.profiles.empty() ? "" : onDisk.profiles[0].name;
    acked.savedStamp = onDisk.saved;
    acked.sentMark.clear();
    acked.backupMark = newestBackupMark();
    return onDisk.saved;
  }

  TempDir folder;
  fs::path dir = folder.path();
  int port = 0;
  TestbedProcess program;
  Acknowledged acked;
};

TEST_F(CrashTest, KillsDuringSavesAndPairingsLoseNothing) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round <= kKills; ++round) {
    ASSERT_TRUE(program.start(dir));
    ASSERT_TRUE(program.waitUntilServing(port, "/api/state", std::chrono::seconds(30))) << "no restart";
    const std::string base = checkRestart();
    if (HasFailure()) return;
    if (round == kKills) {
      std::printf("%d kills: %d saves and %zu pairings acknowledged; %d kills cut a write short\n", kKills,
                  acked.saves, acked.deviceKeys.size(), acked.cutWrites);
      return;
    }
    Settings settings;
    ASSERT_TRUE(json::decode(os::readFile(dir / "settings.json").value_or(""), settings));

    std::jthread saver([&, base, s = random()] { saveUntilKilled(round, base, s); });
    std::jthread pairer([&, code = settings.pairCode] { pairUntilKilled(code); });
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 300)(random)));
    program.kill();
    saver.join();
    pairer.join();
    ASSERT_EQ(acked.unexpected, "");
    checkFiles(round);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace orv::test
