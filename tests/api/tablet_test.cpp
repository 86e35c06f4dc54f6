// What a paired tablet uses: the layout, key presses, the state poll, app icons.
#include <mutex>
#include <thread>

#include "actions/stats.hpp"
#include "api/api_fixture.hpp"
#include "core/store.hpp"
#include "live/switches.hpp"

namespace orv::test {
namespace {

// An empty live, the default, makes an ordinary key; a live source changes what a press does even
// if the key has an action.
Key key(const std::string& id, std::int64_t slot, std::optional<Action> a, const std::string& live = "") {
  Key k;
  k.id = id;
  k.slot = slot;
  k.live = live;
  k.action = std::move(a);
  return k;
}

Action keyAction(const std::string& name) {
  Action a;
  a.kind = "key";
  a.key = name;
  return a;
}

class TabletTest : public ApiTest {
 protected:
  // The base class comes first, because the store must exist before the deck is put into it.
  void SetUp() override {
    ApiTest::SetUp();
    Action onOff;
    onOff.kind = "switch";
    onOff.via = "ha";
    onOff.name = "light.desk";

    Profile main;
    main.id = "main";
    main.name = "Main";
    main.columns = 4;
    main.rows = 2;
    Page first;
    // One key for each way a press can go: it works, its key name is unknown, it has no action, it
    // is live, or it is a switch. The live key has an action too, so a test can tell that it was
    // not run.
    first.keys = List<Key>{key("copy", 0, keyAction("c")), key("bad", 1, keyAction("nokey")),
                           key("none", 2, std::nullopt), key("live", 3, keyAction("v"), "ha"),
                           key("sw", 4, onOff)};
    Page second;
    second.keys = List<Key>{key("next", 0, keyAction("n"))};
    main.pages = List<Page>{first, second};
    // Copied once the pages are complete, so both profiles hold the same key ids and a press has
    // to name the profile.
    Profile other = main;
    other.id = "other";
    store().update([&](Store::Locked& s) { s.deck.profiles = List<Profile>{main, other}; });
  }

  // An empty deviceKey stands for a tablet that is not paired.
  Answer press(const std::string& p, std::int64_t g, const std::string& k, const std::string& deviceKey) {
    boost::json::object body{{"p", p}, {"g", g}, {"k", k}};
    return tablet("POST", "/api/press", deviceKey, json::compact(boost::json::value(body)));
  }

  // The comparison is added as 0 or 1, so other platform calls do not count.
  int keyPresses() {
    int n = 0;
    for (const auto& c : fake().calls()) n += c.find("\"postKey\"") != std::string::npos;
    return n;
  }
};

TEST_F(TabletTest, DeckAnswer) {
  const std::string k = pairTablet();
  Answer a = tablet("GET", "/api/deck", k);
  ASSERT_EQ(a.status, 200);
  // The answer is compared as text, which fixes the order of its members and shows that
  // "frontLimit" is absent when there is no limit to report.
  EXPECT_EQ(a.body, "{\"deck\":" + json::compact(store().deckCopy()) + ",\"os\":\"linux\",\"version\":\"1.0.2\"}\n");
}

TEST_F(TabletTest, DeckAnswerSaysWhyProfilesCannotFollowTheAppInFront) {
  const std::string k = pairTablet();
  fake().frontLimitText = "The desktop does not tell which app is in front.";
  Answer a = tablet("GET", "/api/deck", k);
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"deck\":" + json::compact(store().deckCopy()) +
                        ",\"frontLimit\":\"The desktop does not tell which app is in front.\",\"os\":\"linux\","
                        "\"version\":\"1.0.2\"}\n");
}

TEST_F(TabletTest, PressRunsTheKeysAction) {
  const std::string k = pairTablet();
  struct Case {
    std::string p;
    std::int64_t g;
    std::string k;
    int status;
    std::string body;
  };
  const std::string noAction = "{\"error\":\"That key has no action.\"}\n";
  // Both profiles have two pages. "copy" is only on the first, so index 1 does not find it, and 2
  // and -1 lie outside the range. These give the same 404 as an unknown profile or a key without
  // an action.
  const Case cases[] = {
      {"main", 0, "copy", 200, "{\"ok\":true}\n"},
      {"other", 1, "next", 200, "{\"ok\":true}\n"},
      {"main", 0, "bad", 500, "{\"error\":\"unknown key: nokey\"}\n"},
      {"main", 0, "none", 404, noAction},
      {"main", 1, "copy", 404, noAction},
      {"main", 2, "copy", 404, noAction},
      {"main", -1, "copy", 404, noAction},
      {"gone", 0, "copy", 404, noAction},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p + "/" + std::to_string(c.g) + "/" + c.k);
    fake().clearCalls();
    Answer a = press(c.p, c.g, c.k, k);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
    // A press that succeeds posts exactly one key, and one that fails posts none.
    EXPECT_EQ(keyPresses(), c.status == 200 ? 1 : 0);
  }
  // Only POST, and only for paired devices.
  EXPECT_EQ(tablet("GET", "/api/press", k).body, "{\"error\":\"not paired\"}\n");
  // The check for pairing covers only POST here, so a GET gets 401 even with a valid key, not the
  // 405 of the setup routes.
  EXPECT_EQ(tablet("GET", "/api/press", k).status, 401);
  EXPECT_EQ(press("main", 0, "copy", "").status, 401);
  // This computer needs no device key.
  EXPECT_EQ(local("POST", "/api/press", R"({"p":"main","g":0,"k":"copy"})").status, 200);
}

TEST_F(TabletTest, SwitchKeyAnswersItsState) {
  Answer a = press("main", 0, "sw", pairTablet());
  EXPECT_EQ(a.status, 500);  // no Home Assistant connected
  auto o = jsonOf(a);
  EXPECT_FALSE(member(a, "error").empty());
  // A failed switch press still reports the state, so the tablet can show the key as off beside
  // the error.
  EXPECT_EQ(o["on"], false);
}

TEST_F(TabletTest, LiveKeyIsReadAgainInsteadOfRunning) {
  const std::string k = pairTablet();
  fake().clearCalls();
  Answer a = press("main", 0, "live", k);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"ok\":true}\n");
  // The answer comes at once and the action is not run: "v" must not be posted.
  EXPECT_EQ(keyPresses(), 0);
  // The refresh runs in the background and records what it learned.
  boost::json::value live;
  // At most 600 rounds with pauses of 50 ms, so about 30 seconds, ending early once the result is
  // there.
  for (int i = 0; i < 600 && live.is_null(); ++i) {
    auto sw = jsonOf(tablet("GET", "/api/state", k))["sw"].as_object();
    // No Home Assistant is connected, so what the refresh records for this key is an "err" member.
    // An entry without one does not end the wait.
    if (auto it = sw.find("live"); it != sw.end() && it->value().as_object().contains("err")) live = it->value();
    if (live.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(live.is_null()) << "no refresh of the live key was seen";
  // Checked again after the refresh, in case the background work had posted the key.
  EXPECT_EQ(keyPresses(), 0);
}

TEST_F(TabletTest, StatePoll) {
  fake().front = {"Text Editor", "org.gnome.TextEditor.desktop"};
  fake().battery = 81;
  fake().cpu = 37.4;
  // Takes a sample directly, so the poll has a value to report. The fake's 37.4 is expected as the
  // whole number 37.
  ASSERT_TRUE(app->stats().sampleCpu(std::chrono::milliseconds(1)));
  // No key in the deck is called "lamp": the poll reports what the switch table holds.
  app->switches().update([](SwitchTable::Locked& t) { t.record("lamp").on = true; });
  Answer a = tablet("GET", "/api/state", pairTablet());
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.header("cache-control"), "no-store");
  auto o = jsonOf(a);
  std::vector<std::string> keys;
  for (const auto& m : o) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"battery", "cpu", "front", "saved", "sw", "time"}));
  EXPECT_EQ(o["battery"], 81);
  EXPECT_EQ(o["cpu"], 37);
  EXPECT_EQ(json::compact(o["front"]), R"({"id":"org.gnome.TextEditor.desktop","name":"Text Editor"})");
  EXPECT_EQ(o["saved"], store().deckCopy().saved.c_str());
  EXPECT_EQ(json::compact(o["sw"]), R"({"lamp":{"on":true}})");
  const std::string time(o["time"].as_string());
  // A UTC time such as 2024-01-01T00:00:00Z has 20 characters with the T at index 10; one with an
  // offset is longer. Fractions of a second are not allowed.
  EXPECT_EQ(time.size() >= 20 && time[10] == 'T' && time.find('.') == std::string::npos, true) << time;

  EXPECT_EQ(local("GET", "/api/state").status, 200);  // this computer needs no key
  EXPECT_EQ(tablet("GET", "/api/state").status, 401);
}

TEST_F(TabletTest, AppIcons) {
  fake().icon = "\x89PNG-icon";
  const std::string k = pairTablet();
  const std::string target = "/api/icon?path=" + dir.string();
  // The key is part of the address here, because an image element cannot send a header of its own.
  Answer a = tablet("GET", target + "&key=" + k);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("content-type"), "image/png");
  // Icons may be cached for a day, 86400 seconds, unlike the state poll, which must not be stored.
  EXPECT_EQ(a.header("cache-control"), "max-age=86400");
  EXPECT_EQ(a.body, "\x89PNG-icon");

  // No path at all and a path where nothing exists get the same answer.
  for (const std::string& missing : {std::string("/api/icon"), "/api/icon?path=" + dir.string() + "/nothing-here"}) {
    Answer none = tablet("GET", missing, k);
    EXPECT_EQ(none.status, 404) << missing;
    EXPECT_EQ(none.body, "no icon\n");
    EXPECT_EQ(none.header("content-type"), "text/plain; charset=utf-8");
  }
  Answer stranger = tablet("GET", target);
  EXPECT_EQ(stranger.status, 401);
  // The refusal is plain text like the missing icon, not the JSON that other routes send.
  EXPECT_EQ(stranger.body, "not paired\n");
  EXPECT_EQ(stranger.header("content-type"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace orv::test
