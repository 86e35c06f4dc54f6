// The smart-home connection endpoints, and live and switch keys seen through
// the state poll, against the fake Home Assistant, Hue bridge and discovery.
#include <mutex>

#include "api/api_fixture.hpp"
#include "core/store.hpp"
#include "fakes/fake_ha.hpp"
#include "fakes/fake_hue.hpp"
#include "live/refresh.hpp"
#include "live/switches.hpp"

namespace orv::test {
namespace {

// The answer for a blank field, and also for a body too long to be read.
const std::string kTypeBoth = "Type the Home Assistant address and a long-lived access token.";

// Each test gets its own fakes with empty logs and nothing connected. The fakes answer over HTTP,
// so the tests cover the program's real requests as well as its endpoints.
class SmartHomeApi : public ApiTest {
 protected:
  // The stored settings file as JSON.
  boost::json::object settingsFile() {
    // Text that does not parse, or is not an object, gives an empty object, so a test can ask
    // contains() without checking for the file first.
    auto v = json::parse(dataFile("settings.json"));
    return v && v->is_object() ? v->as_object() : boost::json::object{};
  }
  Answer connectHA(const std::string& url, const std::string& token) {
    // Built by the JSON writer, so quotes or backslashes in a token would be escaped.
    return local("POST", "/api/connect/ha", json::compact(std::map<std::string, std::string>{{"url", url}, {"token", token}}));
  }
  // Connects the fake Home Assistant and pairs the fake bridge through the API.
  void connectBoth() {
    ASSERT_EQ(connectHA(ha.url(), ha.token()).status, 200);
    // The bridge hands out a key only after its button was pressed, so this must come before the
    // pairing request.
    hue.pressButton();
    ASSERT_EQ(local("POST", "/api/connect/hue", R"({"ip":")" + hue.address() + "\"}").status, 200);
  }
  fake::FakeHA ha;
  fake::FakeHue hue;
};

TEST_F(SmartHomeApi, ConnectHomeAssistant) {
  ha.set("light.desk", "on", "Desk");
  ha.set("switch.fan", "off");
  ha.set("sun.sun", "above_horizon");  // not listed, not counted

  // Blank fields: refused without asking Home Assistant.
  for (auto [url, token] : {std::pair{ha.url(), std::string("  ")}, std::pair{std::string(" "), ha.token()}}) {
    auto a = connectHA(url, token);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(member(a, "error"), kTypeBoth);
  }
  // The fields are checked after trimming, so blanks count as empty and no request goes out.
  EXPECT_TRUE(ha.requests().empty());

  // An address without scheme and with trailing slashes.
  const std::string typed = ha.url().substr(std::string("http://").size()) + "//";
  auto a = connectHA(" " + typed + " ", " " + ha.token() + " ");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"devices\":2,\"ok\":true}\n");
  // The first request goes to the API root, where the address and the token can be tried out.
  EXPECT_EQ(ha.requests().front(), "GET /api/");
  // Kept for the next step too, which must find the same value after a failed attempt.
  auto stored = settingsFile()["ha"];
  EXPECT_EQ(stored, (boost::json::value{{"url", ha.url()}, {"token", ha.token()}}));

  // A wrong token: the token sentence, and the earlier connection stays.
  a = connectHA(ha.url(), "wrong-token");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(member(a, "error"),
            "Home Assistant did not accept the access token. Make a new long-lived access token and connect again.");
  // A failed attempt must not overwrite a working connection.
  EXPECT_EQ(settingsFile()["ha"], stored);

  // Nothing answers: the sentence with the short reason.
  const std::string dead = fake::deadAddress();
  // The typed address is repeated in the sentence, and the reason in brackets is libcurl's own
  // text for a refused connection.
  a = connectHA(dead, "t");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(member(a, "error"), "Home Assistant could not be reached at " + dead +
                                    " — is it on, and is this computer on the same network? (Couldn't connect to server)");

  // A body past 8192 bytes is not read.
  a = local("POST", "/api/connect/ha", R"({"url":")" + ha.url() + R"(","token":")" + std::string(9000, 'x') + "\"}");
  // The token alone has 9000 characters, so the JSON is incomplete at the limit and yields no
  // fields. The answer is then the same as for blank ones.
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(member(a, "error"), kTypeBoth);

  // Only on this computer.
  a = tablet("POST", "/api/connect/ha", pairTablet(), "{}");
  // The device is paired, so its key is known: 403 says that the route is closed to it, where an
  // unknown key would get 401.
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(member(a, "error"), "only on this computer");
}

TEST_F(SmartHomeApi, PairHueAndFindBridges) {
  hue.addLight("1", "Desk", true);
  hue.addGroup("1", "Office", "Room", {"1"});
  const std::string ip = hue.address();
  // The blanks around the address are deliberate; they are trimmed before the bridge is asked.
  auto a = local("POST", "/api/connect/hue", R"({"ip":" )" + ip + R"( "})");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(member(a, "error"), "Press the round button on top of the Hue Bridge, then press Pair again within 30 seconds.");
  // A refused pairing leaves nothing behind, not even the address.
  EXPECT_FALSE(settingsFile().contains("hue"));

  hue.pressButton();
  // The same request works once the button was pressed. The capital "IP" shows that member names
  // are matched without regard to case.
  a = local("POST", "/api/connect/hue", R"({"IP":" )" + ip + R"( "})");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"items\":3,\"ok\":true}\n");  // All lights, the room, the light
  auto stored = settingsFile()["hue"].as_object();
  EXPECT_EQ(stored["ip"], boost::json::value(ip));
  // The key is made by the bridge, so the test can only require that there is one.
  EXPECT_FALSE(stored["key"].as_string().empty());

  a = local("POST", "/api/connect/hue", "{}");
  EXPECT_EQ(member(a, "error"), "type the Hue Bridge address, or press Find first");

  fake::FakeDiscovery discovery({"192.168.1.20", "192.168.1.31"});
  // The discovery address is a setting, which lets the test point it at a fake instead of the
  // public service.
  store().update([&](Store::Locked& s) { s.settings.hueDiscovery = discovery.url(); });
  EXPECT_EQ(local("GET", "/api/connect/hue/find").body, "{\"bridges\":[\"192.168.1.20\",\"192.168.1.31\"]}\n");
  store().update([](Store::Locked& s) { s.settings.hueDiscovery = fake::deadAddress() + "/"; });
  // An unreachable discovery service gives null in place of a list, in an otherwise normal answer.
  EXPECT_EQ(local("GET", "/api/connect/hue/find").body, "{\"bridges\":null}\n");
  EXPECT_EQ(tablet("GET", "/api/connect/hue/find", pairTablet()).status, 403);
}

TEST_F(SmartHomeApi, ConnectionsNeverShowTheTokenOrKey) {
  ha.set("light.desk", "on");
  connectBoth();
  // Copied into a string of its own, because the object it is read from is a temporary that ends
  // with this statement.
  const std::string key(settingsFile()["hue"].as_object()["key"].as_string());

  const std::string device = pairTablet();
  auto a = tablet("GET", "/api/connections", device);
  EXPECT_EQ(a.status, 200);
  auto o = jsonOf(a);
  // Comparing the whole value, not just "url", shows that there is no further member such as the
  // token.
  EXPECT_EQ(o["ha"], (boost::json::value{{"url", ha.url()}}));
  EXPECT_EQ(o["hue"], (boost::json::value{{"ip", hue.address()}}));
  // Whether shortcuts are available depends on the machine, so only the type is checked.
  EXPECT_TRUE(o["shortcuts"].is_bool());
  EXPECT_EQ(a.body.find(ha.token()), std::string::npos);
  EXPECT_EQ(a.body.find(key), std::string::npos);
  // The lists are built from answers fetched with the token and the key, so they are searched for
  // both as well.
  for (const char* path : {"/api/ha/entities", "/api/hue/items", "/api/connections"}) {
    auto listed = tablet("GET", path, device);
    EXPECT_EQ(listed.body.find(ha.token()), std::string::npos) << path;
    EXPECT_EQ(listed.body.find(key), std::string::npos) << path;
  }
  EXPECT_EQ(tablet("GET", "/api/connections").status, 401);
  // A well-formed key that was never handed out is treated like no key.
  EXPECT_EQ(tablet("GET", "/api/ha/entities", "0123456789abcdef0123456789abcdef").status, 401);

  // Removing: an unknown kind changes nothing; "ha" removes Home Assistant only.
  EXPECT_EQ(local("POST", "/api/connect/remove", R"({"what":"x"})").body, "{\"ok\":true}\n");
  EXPECT_TRUE(settingsFile().contains("ha"));
  EXPECT_EQ(local("POST", "/api/connect/remove", R"({"what":"ha"})").body, "{\"ok\":true}\n");
  EXPECT_FALSE(settingsFile().contains("ha"));
  EXPECT_TRUE(settingsFile().contains("hue"));
  // A removed connection is left out of the answer altogether, not shown as null.
  EXPECT_EQ(local("GET", "/api/connections").body.find("\"ha\""), std::string::npos);
  // A paired device may read the connections but not remove one.
  EXPECT_EQ(tablet("POST", "/api/connect/remove", device, R"({"what":"hue"})").status, 403);
}

TEST_F(SmartHomeApi, ListsForTheEditor) {
  const std::string device = pairTablet();
  auto a = tablet("GET", "/api/ha/entities", device);
  // Not being connected is no failed request: the editor gets 200, an empty list and a sentence to
  // show in its place.
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body,
            "{\"entities\":[],\"error\":\"Home Assistant is not connected yet. On the computer, open Orvane’s setup "
            "page → Smart home, and connect it.\"}\n");
  a = tablet("GET", "/api/hue/items", device);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(jsonOf(a)["items"], boost::json::array{});

  // The switch is set before the light but expected after it, so the answer does not follow the
  // order of adding.
  ha.set("switch.fan", "off", "Fan");
  ha.set("light.desk", "on", "Desk");
  hue.addLight("2", "Hall", false);
  hue.addScene("abc", "Relax", "GroupScene", "0", {"2"});
  connectBoth();
  a = tablet("GET", "/api/ha/entities", device);
  EXPECT_EQ(a.body,
            R"({"entities":[{"id":"light.desk","name":"Desk","domain":"light","state":"on","unit":""},)"
            R"({"id":"switch.fan","name":"Fan","domain":"switch","state":"off","unit":""}]})"
            "\n");
  a = local("GET", "/api/hue/items");
  // "All lights" is there although no group was added. Each id carries its kind in front, the form
  // a switch action uses as its name.
  EXPECT_EQ(a.body,
            R"({"items":[{"id":"group:0","name":"All lights","kind":"Room"},)"
            R"({"id":"light:2","name":"Hall","kind":"Light"},{"id":"scene:abc","name":"Relax","kind":"Scene"}]})"
            "\n");
}

// The finished picture: a paired device sees a Home Assistant reading and a
// Hue switch's state after one refresh pass, and a press switches the light.
TEST_F(SmartHomeApi, PairedDeviceSeesLiveKeysAfterOnePass) {
  ha.set("sensor.temp", "21.5", "Temperature", "°C");
  hue.addLight("1", "Desk", true);
  connectBoth();
  Page page;
  ASSERT_TRUE(json::decode(R"({"keys":[{"id":"temp","slot":0,"label":"","live":"ha","sc":"sensor.temp"},)"
                           R"({"id":"desk","slot":1,"label":"Desk","action":{"t":"switch","via":"hue","name":"light:1"}}]})",
                           page));
  // Replaces the pages of the first profile, so this page has index 0, the one the press below
  // names.
  store().update([&](Store::Locked& s) { s.deck.profiles[0].pages = List<Page>({page}); });
  const std::string device = pairTablet();
  // Nothing was read yet, so no state is reported for either key.
  EXPECT_EQ(jsonOf(tablet("GET", "/api/state", device))["sw"], boost::json::object{});

  // Connecting has made requests of its own; without clearing them the exact lists below would not
  // match.
  ha.clearLog();
  hue.clearLog();
  // Runs one pass in this thread, so its results are there when the call returns and the test need
  // not wait.
  app->liveRefresh().runPass();
  auto sw = jsonOf(tablet("GET", "/api/state", device))["sw"];
  // States are listed under the keys' ids. The reading joins value and unit with a space: "21.5"
  // and "°C" give "21.5 °C".
  EXPECT_EQ(sw, (boost::json::value{{"desk", {{"on", true}}}, {"temp", {{"text", "21.5 °C"}}}}));
  // One request fetches the states of all entities, so a pass does not ask for each one by itself.
  // Hue needs two, for lights and for groups.
  EXPECT_EQ(ha.requests(), std::vector<std::string>{"GET /api/states"});
  EXPECT_EQ(hue.requests(), (std::vector<std::string>{"GET /lights", "GET /groups"}));
  // Only the switch is written to the file; the text of a reading is not kept there.
  EXPECT_EQ(dataFile("switches.json"), R"({"desk":true})");

  const std::string profile = store().deckCopy().profiles[0].id;
  auto press = tablet("POST", "/api/press", device, R"({"p":")" + profile + R"(","g":0,"k":"desk"})");
  EXPECT_EQ(press.status, 200);
  // The light was on, so the press turns it off, and "on" in the answer is the new state.
  EXPECT_EQ(press.body, "{\"ok\":true,\"on\":false}\n");
  EXPECT_FALSE(hue.lightOn("1"));
  // The press updates the shared table itself, so the next poll shows the change without another
  // refresh pass.
  EXPECT_EQ(jsonOf(tablet("GET", "/api/state", device))["sw"].as_object()["desk"], (boost::json::value{{"on", false}}));
  EXPECT_EQ(dataFile("switches.json"), R"({"desk":false})");
}

}  // namespace
}  // namespace orv::test
