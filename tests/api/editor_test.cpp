// The editor's endpoints: saving with the conflict stamp, the starter
// profiles and the daily backups.
#include <algorithm>
#include <fstream>
#include <mutex>
#include <thread>

#include "actions/shortcuts.hpp"

#include "api/api_fixture.hpp"
#include "core/clock.hpp"
#include "core/store.hpp"
#include "os/files.hpp"

namespace orv::test {
namespace {

// Two tests compare this sentence in full, so a new wording in the server must be repeated here.
const char* kConflict = "The keys were changed on another device. Loading the latest layout.";

class EditorTest : public ApiTest {
 protected:
  Deck current() { return store().deckCopy(); }
  // The base goes between the quotes unescaped, so it must hold no quote or backslash. The force
  // member is added only when asked for: saveBody(d, "old", true) ends in
  // "base":"old","force":true}.
  static std::string saveBody(const Deck& d, const std::string& base, bool force = false) {
    return R"({"deck":)" + json::compact(d) + R"(,"base":")" + base + "\"" + (force ? R"(,"force":true})" : "}");
  }
  // Reads the file anew on each call, so a test sees what a save wrote to disk, apart from the
  // layout in memory that current() gives.
  Deck onDisk() {
    Deck d;
    json::decode(dataFile("deck.json"), d);
    return d;
  }
};

TEST_F(EditorTest, SaveChecksTheStampItStartedFrom) {
  Deck d = current();
  const std::string first = d.saved;
  // The first start has already stored a layout. With an empty stamp here, the save below would
  // not test a match of two real stamps.
  ASSERT_FALSE(first.empty());
  d.profiles[0].name = "Renamed";
  // Built once and sent twice: the first time its base is the stored stamp, the second time that
  // stamp has been replaced.
  const std::string body = saveBody(d, first);

  Answer ok = local("POST", "/api/deck/save", body);
  ASSERT_EQ(ok.status, 200) << ok.body;
  const std::string second = member(ok, "saved");
  EXPECT_EQ(jsonOf(ok)["ok"], true);
  EXPECT_NE(second, first);
  EXPECT_EQ(onDisk().saved, second);
  EXPECT_EQ(onDisk().profiles[0].name, "Renamed");

  // The same request again comes from a stale editor.
  Answer stale = local("POST", "/api/deck/save", body);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(member(stale, "error"), kConflict);
  // The refusal names the stamp now stored, and the next check shows that the refused save did not
  // give the layout a new one.
  EXPECT_EQ(member(stale, "saved"), second);
  EXPECT_EQ(current().saved, second);

  // Forced, it is stored whatever the stamp.
  Answer forced = local("POST", "/api/deck/save", saveBody(d, "old", true));
  EXPECT_EQ(forced.status, 200);
  EXPECT_NE(member(forced, "saved"), second);

  // A tablet saves the same way.
  const std::string key = pairTablet();
  // The layout in d still carries the first stamp in its own saved member, yet the save passes,
  // because the base beside it is what gets compared.
  Answer fromTablet = tablet("POST", "/api/deck/save", key, saveBody(d, member(forced, "saved")));
  EXPECT_EQ(fromTablet.status, 200);
}

TEST_F(EditorTest, ValidationComesBeforeTheStamp) {
  const Deck before = current();
  Deck bad = before;
  bad.profiles.clear();
  // This request has two faults, no profiles and a stale base. The 400 instead of a 409 shows
  // which check runs first.
  Answer r = local("POST", "/api/deck/save", saveBody(bad, "stale"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(member(r, "error"), "Not saved: a layout needs between 1 and 30 profiles");
  EXPECT_EQ(current().saved, before.saved);
  EXPECT_EQ(json::compact(current()), json::compact(before));
}

TEST_F(EditorTest, KeysThatRepeatWhileHeld) {
  Deck d = current();
  // A reference into d, so the later change of k.action is part of the second body too.
  Key& k = d.profiles[0].pages[0].keys[0];
  Action volume;
  volume.kind = "media";
  volume.media = "volup";
  k.action = volume;
  k.repeat = true;
  Answer ok = local("POST", "/api/deck/save", saveBody(d, d.saved));
  ASSERT_EQ(ok.status, 200) << ok.body;
  // The file is written indented, with a space after the colon; the compact form used in answers
  // would not match this text.
  EXPECT_NE(dataFile("deck.json").find("\"repeat\": true"), std::string::npos);
  const std::string key = pairTablet();
  Deck sent;
  // The tablet gets the layout inside a "deck" member, which is taken out and decoded to show that
  // the flag survives the whole way from save to answer.
  ASSERT_TRUE(json::decode(json::compact(jsonOf(tablet("GET", "/api/deck", key))["deck"]), sent));
  EXPECT_TRUE(sent.profiles[0].pages[0].keys[0].repeat);

  Action text;
  text.kind = "text";
  text.text = "hello";
  k.action = text;
  // Only the action has changed, to one that types text, while repeat is still set. The base is
  // the current stamp, so nothing but this combination can be the cause of the refusal.
  Answer refused = local("POST", "/api/deck/save", saveBody(d, member(ok, "saved")));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(member(refused, "error"), "Not saved: only a key press or a media key can repeat while held");
  EXPECT_TRUE(onDisk().profiles[0].pages[0].keys[0].repeat);
  EXPECT_EQ(onDisk().profiles[0].pages[0].keys[0].action->kind, "media");
}

TEST_F(EditorTest, UnreadableSaves) {
  // Three ways to be unreadable: no JSON at all, a deck that is a number, and valid JSON whose top
  // level is a list.
  for (const std::string& body : {std::string("not json"), std::string(R"({"deck":5})"), std::string("[1]")}) {
    Answer r = local("POST", "/api/deck/save", body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_EQ(member(r, "error"), "That layout could not be read.") << body;
  }
  Connection c(port);
  // The announced length is one byte more than 64 MiB (67108864). No body follows, so the answer
  // has to come from the header alone; waiting for the body would hang the test.
  c.sendRaw("POST /api/deck/save HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 67108865\r\n\r\n");
  Answer tooLong = c.readAnswer();
  EXPECT_EQ(tooLong.status, 400);
  EXPECT_EQ(member(tooLong, "error"), "That layout could not be read.");

  Answer get = local("GET", "/api/deck/save");
  EXPECT_EQ(get.status, 405);
  EXPECT_EQ(get.body, "{\"error\":\"POST only\"}\n");
  EXPECT_EQ(tablet("GET", "/api/deck/save").status, 401);  // the guard answers first
}

// A save near the body limit holding millions of keys is answered with the
// check's sentence, as a small one is (its memory and time are benchmarked).
TEST_F(EditorTest, HugeSaveGetsTheSentenceOfItsFirstFault) {
  const std::string key = pairTablet();
  const Deck before = current();
  // Each key takes 19 characters and each later one a comma as well, so 3145728 keys make 62914559
  // bytes, one short of 60 MiB. That stays below the length refused in the test above.
  std::string keys = R"({"id":"k","slot":0})";
  for (int i = 1; i < 3145728; ++i) keys += R"(,{"id":"k","slot":0})";
  const std::string head = R"({"base":"","deck":{"version":1,"profiles":[{"id":"p","name":"P","cols":6,"rows":3,)"
                           R"("pages":[{"keys":[)";
  // The keys also share slot 0, and the empty base does not match the stored stamp. The repeated
  // id is still the fault that must be named.
  Answer refused = tablet("POST", "/api/deck/save", key, head + keys + "]}]}]}}");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(member(refused, "error"), "Not saved: two keys have the same id");
  // With a comma before the closing bracket it is no JSON.
  Answer unreadable = tablet("POST", "/api/deck/save", key, head + keys + ",]}]}]}}");
  EXPECT_EQ(unreadable.status, 400);
  EXPECT_EQ(member(unreadable, "error"), "That layout could not be read.");
  EXPECT_EQ(json::compact(current()), json::compact(before));
}

TEST_F(EditorTest, APageSavedWithoutKeysIsStoredWithAnEmptyList) {
  // The first page leaves "keys" out and the second sets it to null; both have to end up as an
  // empty list in the file.
  const std::string body = R"({"deck":{"profiles":[{"id":"p","name":"P","cols":2,"rows":2,)"
                           R"("pages":[{"style":"d"},{"keys":null}]}]},"base":")" + current().saved + "\"}";
  ASSERT_EQ(local("POST", "/api/deck/save", body).status, 200);
  const std::string file = dataFile("deck.json");
  EXPECT_EQ(file.find("\"keys\": null"), std::string::npos) << file;
  // This compares the exact text, line breaks and one space of indentation per level included, so
  // a change to the indented output also breaks this test.
  EXPECT_NE(file.find("\"pages\": [\n    {\n     \"keys\": [],\n     \"style\": \"d\"\n    },\n    {\n     \"keys\": []\n    }\n   ]"),
            std::string::npos)
      << file;
}

TEST_F(EditorTest, ANeverStoredLayoutSavesWithAnEmptyBase) {
  Deck d = current();
  // Clearing the stamp in memory puts the store in the state of a layout that was never saved. An
  // empty base then equals the empty stamp, and the save passes.
  store().update([](Store::Locked& s) { s.deck.saved.clear(); });
  d.saved.clear();
  EXPECT_EQ(local("POST", "/api/deck/save", saveBody(d, "")).status, 200);
}

// An editor that holds no stamp did not start from the stored layout: it must not overwrite it.
TEST_F(EditorTest, AnEmptyBaseConflictsWithAStoredLayout) {
  const Deck before = current();
  ASSERT_FALSE(before.saved.empty());
  Deck d = before;
  d.profiles[0].name = "Overwritten";
  // An empty base and a missing one must be treated alike: neither matches the stamp of a stored
  // layout.
  const std::pair<const char*, std::string> saves[] = {
      {"empty base", saveBody(d, "")},
      {"no base", R"({"deck":)" + json::compact(d) + "}"},
  };
  for (const auto& [name, body] : saves) {
    Answer r = local("POST", "/api/deck/save", body);
    EXPECT_EQ(r.status, 409) << name;
    EXPECT_EQ(member(r, "error"), kConflict) << name;
    EXPECT_EQ(member(r, "saved"), before.saved) << name;
  }
  EXPECT_EQ(json::compact(current()), json::compact(before));
  EXPECT_EQ(onDisk().profiles[0].name, before.profiles[0].name);
}

TEST_F(EditorTest, FailedStoreKeepsTheLayoutInMemory) {
  const Deck before = current();
  // A folder under the temporary file's name makes opening that file fail, even for a user whom
  // file permissions would not stop.
  std::filesystem::create_directory(dir / "deck.json.tmp");  // the writer cannot make its file
  Deck d = before;
  d.profiles[0].name = "Lost";
  Answer r = local("POST", "/api/deck/save", saveBody(d, before.saved));
  EXPECT_EQ(r.status, 500);
  // Only the start of the sentence is compared, since rfind with position 0 looks nowhere else;
  // the rest is left free to give the reason.
  EXPECT_EQ(member(r, "error").rfind("Could not save: ", 0), 0u) << r.body;
  EXPECT_EQ(json::compact(current()), json::compact(before));  // stamp included
  // The served layout is checked as well, so the unsaved name must not reach a client either.
  EXPECT_EQ(jsonOf(local("GET", "/api/deck"))["deck"].at("profiles").at(0).at("name"), before.profiles[0].name.c_str());
}

// The starter layout as written out by hand, key by key, in tests/fixtures.
boost::json::object starterFixture() {
  auto text = os::readFile(std::filesystem::path(ORV_SOURCE_DIR) / "tests/fixtures/starter_layout.json");
  auto fixture = json::parse(text.value_or(""));
  // A missing or broken fixture gives an empty object, on which at("profiles") throws, so the test
  // fails instead of comparing nothing.
  return fixture && fixture->is_object() ? fixture->as_object() : boost::json::object();
}

TEST_F(EditorTest, StarterProfilesAndFirstStartAreTheStarterLayout) {
  const boost::json::object expected = starterFixture();
  ASSERT_EQ(expected.at("profiles").as_array().size(), 3u);
  Answer r = local("GET", "/api/starter");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"profiles\":" + json::compact(expected.at("profiles")) + "}\n");

  auto firstStart = json::parse(dataFile("deck.json"));
  ASSERT_TRUE(firstStart && firstStart->is_object());
  // The stamp is the one member the hand-written layout lacks. It is checked and then removed, so
  // that the rest can be compared as text.
  EXPECT_FALSE(firstStart->as_object()["saved"].as_string().empty());
  firstStart->as_object().erase("saved");
  EXPECT_EQ(json::compact(*firstStart), json::compact(expected));  // members in the same order
}

TEST_F(EditorTest, StarterProfilesCarryThisSystemsApps) {
  // The entries count by position, so the empty pairs hold the places of apps this system has no
  // default for; Files must stay fifth.
  fake().defaults = {{"Web", "/usr/share/applications/web.desktop"}, {"", ""}, {"", ""}, {"", ""},
                     {"Files", "/usr/share/applications/files.desktop"}};
  Answer r = local("GET", "/api/starter");
  EXPECT_EQ(r.status, 200);
  const Deck expected = starterDeck({{"Web", "/usr/share/applications/web.desktop"}, {}, {}, {},
                                     {"Files", "/usr/share/applications/files.desktop"}});
  EXPECT_EQ(r.body, "{\"profiles\":" + json::compact(expected.profiles) + "}\n");
  // Guards the comparison above: if starterDeck ignored its argument, both sides would be equal
  // without carrying any app.
  EXPECT_NE(expected, starterDeck());
}

TEST_F(EditorTest, Backups) {
  const auto folder = dir / "Backups";
  // Removes whatever the start has put there. A missing folder is answered with null, not with an
  // empty list.
  std::filesystem::remove_all(folder);
  EXPECT_EQ(local("GET", "/api/backups").body, "{\"backups\":null}\n");

  std::filesystem::create_directories(folder / "deck-2024-03-03.json");  // a folder is no backup
  EXPECT_EQ(local("GET", "/api/backups").body, "{\"backups\":null}\n");

  Deck saved = current();
  saved.profiles[0].name = "From a backup";
  std::ofstream(folder / "deck-2024-01-02.json") << json::indented(saved);
  // Listed all the same, because the list goes by file name; the content matters only when the
  // backup is asked for by name.
  std::ofstream(folder / "deck-2024-01-01.json") << "not a layout";
  // The month has one digit, so the name does not fit the pattern and is left out of the list, as
  // notes.txt is.
  std::ofstream(folder / "deck-2024-1-03.json") << "{}";
  std::ofstream(folder / "notes.txt") << "x";
  // The newest day comes first, whatever order the files were written in.
  EXPECT_EQ(local("GET", "/api/backups").body, "{\"backups\":[\"deck-2024-01-02.json\",\"deck-2024-01-01.json\"]}\n");

  Answer one = local("GET", "/api/backups?name=deck-2024-01-02.json");
  EXPECT_EQ(one.status, 200);
  EXPECT_EQ(one.body, "{\"deck\":" + json::compact(saved) + "}\n");

  // Each name breaks the pattern: no date, a path that leads out of the folder, a path in front of
  // a good name (%2F is an encoded slash), and an extra letter at the end.
  for (const char* name : {"deck.json", "..%2Fsettings.json", "Backups%2Fdeck-2024-01-02.json", "deck-2024-01-02.jsonx"}) {
    Answer r = local("GET", std::string("/api/backups?name=") + name);
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_EQ(r.body, "{\"error\":\"bad name\"}\n");
  }
  // Both names are well formed, so they pass the name check. One file holds no layout and the
  // other does not exist, and both get the same answer.
  for (const char* name : {"deck-2024-01-01.json", "deck-1999-12-31.json"}) {
    Answer r = local("GET", std::string("/api/backups?name=") + name);
    EXPECT_EQ(r.status, 404) << name;
    EXPECT_EQ(member(r, "error"), "That backup could not be read.");
  }
}

}  // namespace
}  // namespace orv::test

namespace orv::test {
namespace {

class PickerTest : public EditorTest {};

TEST_F(PickerTest, TryChecksThenRuns) {
  struct Case {
    std::string body;
    int status;
    std::string error;  // prefix
    int keyPresses;
  };
  // A 400 means the body is no known action, a 500 that the action was understood but failed when
  // run. The page and profile actions succeed without a key press.
  const Case cases[] = {
      {R"({"t":"key","key":"c","mods":["cmd"]})", 200, "", 1},
      {R"({"t":"page","to":"next"})", 200, "", 0},
      {R"({"t":"profile","to":"main"})", 200, "", 0},
      {R"({"t":"key","key":"nokey"})", 500, "unknown key: nokey", 0},
      {R"({"t":"bogus"})", 400, "unknown action", 0},
      {"not json", 400, "unknown action", 0},
      {R"({"t":"key","key":"c","steps":[{"t":"bogus"}]})", 200, "", 1},  // steps of a single action are dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake().clearCalls();
    Answer a = tablet("POST", "/api/try", pairTablet(), c.body);
    EXPECT_EQ(a.status, c.status);
    if (c.error.empty()) {
      EXPECT_EQ(a.body, "{\"ok\":true}\n");
    } else {
      EXPECT_EQ(member(a, "error").rfind(c.error, 0), 0u) << a.body;
    }
    int presses = 0;
    // Pairing happens after the calls are cleared, so other calls may be recorded too. Only those
    // naming postKey are counted, each adding 1.
    for (const auto& call : fake().calls()) presses += call.find("\"postKey\"") != std::string::npos;
    EXPECT_EQ(presses, c.keyPresses);
  }
}

TEST_F(PickerTest, ChooseOnThisComputer) {
  fake().chosen = "/home/owner/Notes.txt";
  fake().clearCalls();
  EXPECT_EQ(local("POST", "/api/choose?kind=folder").body, "{\"path\":\"/home/owner/Notes.txt\"}\n");
  // The fake gives the same path for either kind, so the recorded folder flag is what shows that
  // the kind reached the platform.
  EXPECT_EQ(fake().calls().back(), R"({"call":"choosePath","folder":true})");
  EXPECT_EQ(local("POST", "/api/choose?kind=file").status, 200);
  EXPECT_EQ(fake().calls().back(), R"({"call":"choosePath","folder":false})");

  // An empty choice stands for a cancelled dialog. That is answered with 200 and an error text,
  // not with a failing status.
  fake().chosen.reset();
  Answer cancelled = local("POST", "/api/choose?kind=file");
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_EQ(cancelled.body, "{\"error\":\"nothing chosen\"}\n");
}

TEST_F(PickerTest, InstalledApps) {
  fake().apps = {{"Zeta", "/apps/zeta.desktop"}, {"alpha", "/apps/alpha.desktop"}};
  clock.advance(std::chrono::seconds(61));  // past the app cache
  auto apps = jsonOf(tablet("GET", "/api/apps", pairTablet()))["apps"].as_array();
  std::vector<std::string> names;
  for (const auto& a : apps) names.emplace_back(a.at("name").as_string());
  // Searched by name, not by position, so other apps in the list do not disturb the test.
  const auto alpha = std::find(names.begin(), names.end(), "alpha");
  const auto zeta = std::find(names.begin(), names.end(), "Zeta");
  ASSERT_NE(alpha, names.end());
  ASSERT_NE(zeta, names.end());
  // The order ignores case: by bytes "Zeta" would come first, as Z is 90 and a is 97, and the fake
  // lists it first too.
  EXPECT_LT(alpha, zeta);
  EXPECT_EQ(json::compact(apps[static_cast<std::size_t>(alpha - names.begin())]),
            R"({"name":"alpha","path":"/apps/alpha.desktop"})");
}

TEST_F(PickerTest, ShortcutsWithoutTheTool) {
  // No test has written the tool at this point. Listing still succeeds and reports the lack of
  // support, while opening a shortcut fails.
  EXPECT_EQ(local("GET", "/api/shortcuts").body, "{\"shortcuts\":[],\"supported\":false}\n");
  Answer open = local("POST", "/api/shortcuts/open", R"({"name":"Lights"})");
  EXPECT_EQ(open.status, 500);
  EXPECT_FALSE(member(open, "error").empty());
}

TEST_F(PickerTest, ShortcutsListAndOpen) {
  const auto tool = dir / "shortcuts";
  // A small script plays the tool and picks its reply by the first two arguments. A plain "list"
  // matches 'list ' with the space, as the second argument is empty. Morning is in the folder Home
  // and Lights in none.
  std::ofstream(tool) << "#!/bin/sh\n"
                         "case \"$1 $2\" in\n"
                         "  'list --folders') echo Home ;;\n"
                         "  'list --folder-name') [ \"$3\" = Home ] && echo Morning ;;\n"
                         "  'list ') printf 'Lights\\nMorning\\n' ;;\n"
                         "  view*) echo \"$2\" > '" + (dir / "viewed").string() + "' ;;\n"
                         "esac\n";
  // A file written through a stream is not executable, so without this the script could not be
  // run.
  std::filesystem::permissions(tool, std::filesystem::perms(0755));  // where the services look for it

  EXPECT_EQ(local("GET", "/api/shortcuts?fresh=1").body,
            R"({"shortcuts":[{"name":"Lights"},{"name":"Morning","folder":"Home"}],"supported":true})" "\n");

  for (const char* blank : {R"({"name":"   "})", R"({"name":""})", "{}", "not json"}) {
    Answer a = local("POST", "/api/shortcuts/open", blank);
    EXPECT_EQ(a.status, 400) << blank;
    EXPECT_EQ(member(a, "error"), "Type the shortcut's name first.");
  }
  EXPECT_EQ(local("POST", "/api/shortcuts/open", R"({"name":")" + std::string(201, 'x') + "\"}").status, 400);

  fake().clearCalls();
  // The spaces around the name are trimmed before it goes into the address. "Edit" with a capital
  // is not taken as "edit": it opens the address for creating a shortcut, where the request
  // further down runs the tool's view command.
  EXPECT_EQ(local("POST", "/api/shortcuts/open", R"({"name":" Lights ","do":"Edit"})").body, "{\"ok\":true}\n");
  ASSERT_FALSE(fake().calls().empty());
  EXPECT_NE(fake().calls().back().find("shortcuts://create-shortcut?name=Lights"), std::string::npos);

  EXPECT_EQ(local("POST", "/api/shortcuts/open", R"({"name":"Lights","do":"edit"})").status, 200);
  std::string viewed;
  // The answer can arrive before the script has written its file, so this looks up to 600 times at
  // 50 ms, 30 seconds in all. A file that exists but is still empty counts as not ready.
  for (int i = 0; i < 600 && viewed.empty(); ++i) {
    viewed = dataFile("viewed");
    if (viewed.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(viewed, "Lights\n");
}

}  // namespace
}  // namespace orv::test
