// The editor's endpoints: saving with the conflict stamp, the starter
// profiles and the daily backups.
#include <fstream>
#include <mutex>

#include "api/api_fixture.hpp"
#include "core/starter.hpp"
#include "core/store.hpp"

namespace orv::test {
namespace {

const char* kConflict = "The keys were changed on another device. Loading the latest layout.";

class EditorTest : public ApiTest {
 protected:
  Deck current() {
    std::lock_guard lock(state().mu);
    return state().deck;
  }
  static std::string saveBody(const Deck& d, const std::string& base, bool force = false) {
    return R"({"deck":)" + json::compact(d) + R"(,"base":")" + base + "\"" + (force ? R"(,"force":true})" : "}");
  }
  Deck onDisk() {
    Deck d;
    json::decode(dataFile("deck.json"), d);
    return d;
  }
};

TEST_F(EditorTest, SaveChecksTheStampItStartedFrom) {
  Deck d = current();
  const std::string first = d.Saved;
  ASSERT_FALSE(first.empty());
  d.Profiles[0].Name = "Renamed";
  const std::string body = saveBody(d, first);

  Answer ok = local("POST", "/api/deck/save", body);
  ASSERT_EQ(ok.status, 200) << ok.body;
  const std::string second = member(ok, "saved");
  EXPECT_EQ(jsonOf(ok)["ok"], true);
  EXPECT_NE(second, first);
  EXPECT_EQ(onDisk().Saved, second);
  EXPECT_EQ(onDisk().Profiles[0].Name, "Renamed");

  // The same request again comes from a stale editor.
  Answer stale = local("POST", "/api/deck/save", body);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(member(stale, "error"), kConflict);
  EXPECT_EQ(member(stale, "saved"), second);
  EXPECT_EQ(current().Saved, second);

  // Forced, it is stored whatever the stamp.
  Answer forced = local("POST", "/api/deck/save", saveBody(d, "old", true));
  EXPECT_EQ(forced.status, 200);
  EXPECT_NE(member(forced, "saved"), second);

  // A tablet saves the same way.
  const std::string key = pairTablet();
  Answer fromTablet = tablet("POST", "/api/deck/save", key, saveBody(d, member(forced, "saved")));
  EXPECT_EQ(fromTablet.status, 200);
}

TEST_F(EditorTest, ValidationComesBeforeTheStamp) {
  const Deck before = current();
  Deck bad = before;
  bad.Profiles.clear();
  Answer r = local("POST", "/api/deck/save", saveBody(bad, "stale"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(member(r, "error"), "Not saved: a layout needs between 1 and 30 profiles");
  EXPECT_EQ(current().Saved, before.Saved);
  EXPECT_EQ(json::compact(current()), json::compact(before));
}

TEST_F(EditorTest, UnreadableSaves) {
  for (const std::string& body : {std::string("not json"), std::string(R"({"deck":5})"), std::string("[1]")}) {
    Answer r = local("POST", "/api/deck/save", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(member(r, "error"), "That layout could not be read.") << body;
  }
  Connection c(port);
  c.sendRaw("POST /api/deck/save HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 67108865\r\n\r\n");
  Answer tooLong = c.readAnswer();
  EXPECT_EQ(tooLong.status, 400);
  EXPECT_EQ(member(tooLong, "error"), "That layout could not be read.");

  Answer get = local("GET", "/api/deck/save");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.body, "{\"error\":\"POST only\"}\n");
  EXPECT_EQ(tablet("GET", "/api/deck/save").status, 401);  // the guard answers first
}

TEST_F(EditorTest, ANeverStoredLayoutSavesWithAnEmptyBase) {
  Deck d = current();
  {
    std::lock_guard lock(state().mu);
    state().deck.Saved.clear();
  }
  d.Saved.clear();
  EXPECT_EQ(local("POST", "/api/deck/save", saveBody(d, "")).status, 200);
}

TEST_F(EditorTest, FailedStoreKeepsTheLayoutInMemory) {
  const Deck before = current();
  std::filesystem::create_directory(dir / "deck.json.tmp");  // the writer cannot make its file
  Deck d = before;
  d.Profiles[0].Name = "Lost";
  Answer r = local("POST", "/api/deck/save", saveBody(d, before.Saved));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(member(r, "error").rfind("Could not save: ", 0), 0u) << r.body;
  EXPECT_EQ(json::compact(current()), json::compact(before));  // stamp included
  EXPECT_EQ(jsonOf(local("GET", "/api/deck"))["deck"].at("profiles").at(0).at("name"), before.Profiles[0].Name.c_str());
}

TEST_F(EditorTest, StarterProfiles) {
  Answer r = local("GET", "/api/starter");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"profiles\":" + json::compact(starterDeck().Profiles) + "}\n");
}

TEST_F(EditorTest, Backups) {
  const auto folder = dir / "Backups";
  std::filesystem::remove_all(folder);
  EXPECT_EQ(local("GET", "/api/backups").body, "{\"backups\":null}\n");

  std::filesystem::create_directories(folder / "deck-2024-03-03.json");  // a folder is no backup
  EXPECT_EQ(local("GET", "/api/backups").body, "{\"backups\":null}\n");

  Deck saved = current();
  saved.Profiles[0].Name = "From a backup";
  std::ofstream(folder / "deck-2024-01-02.json") << json::indented(saved);
  std::ofstream(folder / "deck-2024-01-01.json") << "not a layout";
  std::ofstream(folder / "deck-2024-1-03.json") << "{}";
  std::ofstream(folder / "notes.txt") << "x";
  EXPECT_EQ(local("GET", "/api/backups").body, "{\"backups\":[\"deck-2024-01-02.json\",\"deck-2024-01-01.json\"]}\n");

  Answer one = local("GET", "/api/backups?name=deck-2024-01-02.json");
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.body, "{\"deck\":" + json::compact(saved) + "}\n");

  for (const char* name : {"deck.json", "..%2Fsettings.json", "Backups%2Fdeck-2024-01-02.json", "deck-2024-01-02.jsonx"}) {
    Answer r = local("GET", std::string("/api/backups?name=") + name);
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_EQ(r.body, "{\"error\":\"bad name\"}\n");
  }
  for (const char* name : {"deck-2024-01-01.json", "deck-1999-12-31.json"}) {
    Answer r = local("GET", std::string("/api/backups?name=") + name);
    EXPECT_EQ(r.status, 404) << name;
    EXPECT_EQ(member(r, "error"), "That backup could not be read.");
  }
}

}  // namespace
}  // namespace orv::test
