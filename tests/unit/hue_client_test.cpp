// The Hue bridge client against a local stand-in of the bridge and of the
// discovery service.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "smarthome/hue.hpp"
#include "unit/smarthome_fixture.hpp"

namespace orv {
namespace {

using fake::FakeHue;
using test::SmartHomeTest;

// Covers an id the bridge does not know, and also ids with path characters in them, which must not
// reach another resource.
const std::string kGone = "That Hue light, room or scene no longer exists. Edit the key and choose another.";
// Given when the text does not even have the form kind:id, before any question of whether the
// bridge knows it.
const std::string kBadTarget = "choose a Hue light, room or scene for this key";

// The client's operations with the stored connection.
class HueClient : public SmartHomeTest {
 protected:
  const HueBridge& client() { return app().hue(); }
  std::optional<HueConnection> connection() { return store().settingsCopy().hue; }
  Result<bool> fetchState(const std::string& target) { return client().fetchState(connection(), target); }
  // The value is the on state after the switch, not a sign of success. A Result that holds false
  // is a success that turned something off, so tests check the Result first and then its value.
  Result<bool> switchTarget(const std::string& target, const std::string& level) {
    return client().switchTarget(connection(), target, level);
  }
  Result<std::vector<HueItem>> listItems() { return client().listItems(connection()); }
  Result<HueStates> fetchAllStates() { return client().fetchAllStates(connection()); }
  FakeHue hue;

  // The PUTs the bridge received, as "path body" with the body in compact JSON.
  std::vector<std::string> puts() {
    std::vector<std::string> out;
    // Parsing and serializing again evens out the spacing, but the order of the members stays as
    // it was sent. The expected strings therefore need “on” before “bri”.
    for (const auto& [path, body] : hue.puts())
      out.push_back(path + " " + boost::json::serialize(boost::json::parse(body)));
    return out;
  }
};

TEST(HueBaseAddress, SchemeAndTrailingSlashes) {
  EXPECT_EQ(hueBaseAddress("192.168.1.20/"), "http://192.168.1.20");
  EXPECT_EQ(hueBaseAddress("http://192.168.1.20"), "http://192.168.1.20");
  EXPECT_EQ(hueBaseAddress("https://bridge.local//"), "https://bridge.local");
  EXPECT_EQ(hueBaseAddress("hue-bridge:8080"), "http://hue-bridge:8080");
}

TEST(ParseHueTarget, KindsAndMalformedTargets) {
  auto ok = parseHueTarget("  group:0 ");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->kind, "group");
  EXPECT_EQ(ok->id, "0");
  // The split is at the first colon, so an id may contain further ones.
  EXPECT_EQ(parseHueTarget("scene:ab:c")->id, "ab:c");
  // In turn: no id, an unknown kind, no colon, nothing at all, a kind in upper case, and no kind.
  // Kinds are matched with their case.
  for (const char* bad : {"light:", "lamp:1", "light1", "", "Light:1", ":1"})
    EXPECT_EQ(parseHueTarget(bad).error(), kBadTarget) << bad;
}

TEST(HueBrightness, PercentToBridgeBrightness) {
  // The percentage is scaled to 254 and rounded down: 1 gives 2.54 and so 2, 75 gives 190.5 and so
  // 190. Results below 1 become 1, so “0” means dimmest and not off. Text that is no whole number
  // gives no brightness, while a huge number is still a number and ends at 254.
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"100%", 254}, {"50", 127}, {"1", 2},     {"0", 1},          {"-5", 1},
      {"150", 254},  {" 75 % ", 190}, {"dim", std::nullopt}, {"", std::nullopt}, {"12.5", std::nullopt},
      {"99999999999999999", 254},
  };
  for (const auto& [level, bri] : cases) EXPECT_EQ(hueBrightness(level), bri) << level;
}

TEST_F(HueClient, NotPairedAndUnreachable) {
  const std::string notPaired =
      "The Hue Bridge is not connected yet. On the computer, open Orvane’s setup page → Smart home, and pair it.";
  EXPECT_EQ(switchTarget("light:1", "").error(), notPaired);
  EXPECT_EQ(listItems().error(), notPaired);
  EXPECT_EQ(fetchAllStates().error(), notPaired);
  EXPECT_EQ(fetchState("light:1").error(), notPaired);

  // From here on a connection is stored, so the error has to come from the failed request and no
  // longer from the missing pairing.
  const std::string dead = fake::deadAddress();
  connectHue(dead, "k");
  auto r = switchTarget("light:1", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The Hue Bridge could not be reached at " + dead +
                        " — is it on, and is this computer on the same network? (Couldn't connect to server)");
}

TEST_F(HueClient, PairingBeforeAndAfterTheLinkButton) {
  // An address of spaces counts as empty and is refused locally; the request log below has no
  // entry for it.
  EXPECT_EQ(client().pair("   ").error(), "type the Hue Bridge address, or press Find first");
  EXPECT_EQ(client().pair(hue.address()).error(),
            "Press the round button on top of the Hue Bridge, then press Pair again within 30 seconds.");
  hue.pressButton();
  // The spaces and the trailing slash are there on purpose: pair() has to clean up a typed address
  // before it uses it.
  auto key = client().pair(" " + hue.address() + "/ ");
  ASSERT_TRUE(key) << key.error();
  EXPECT_FALSE(key->empty());
  // One POST was refused before the button was pressed and one succeeded after it.
  EXPECT_EQ(hue.requests(), (std::vector<std::string>{"POST /api", "POST /api"}));

  // The new key works for requests.
  hue.addLight("1", "Desk", false);
  // Stores the key that pair() returned, so the fetch below fails if it is not one the bridge
  // accepts.
  connectHue(hue.address(), *key);
  EXPECT_TRUE(fetchState("light:1"));

  // Cuts the seven characters of the scheme, because the sentence has to quote the address in the
  // form it was typed.
  const std::string dead = fake::deadAddress().substr(7);  // without "http://"
  EXPECT_EQ(client().pair(dead).error(),
            "No Hue Bridge answered at " + dead + ". Check the address in the Hue app (Settings → Bridges).");

  // A device that answers 200 with valid JSON but is no bridge: its answer holds neither a key nor
  // an error.
  fake::HttpServer odd([](const fake::Request&) { return fake::Reply{200, R"({"hello":"world"})"}; });
  EXPECT_EQ(client().pair(odd.url()).error(), "The Hue Bridge did not pair. Try again.");
}

TEST_F(HueClient, ListOrderRoomsLightsThenScenesWithTheirRoom) {
  connectHue(hue);
  // No rooms at all: "All lights" still comes first.
  auto empty = listItems();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(json::compact(*empty), R"([{"id":"group:0","name":"All lights","kind":"Room"}])");

  hue.addLight("1", "Desk", true);
  hue.addLight("2", "Ceiling", false);
  hue.addGroup("1", "Living room", "Room", {"1", "2"});
  // A zone is listed with the kind “Room” and sorted among the rooms by name, so “Downstairs”
  // comes before “Living room” despite its higher id.
  hue.addGroup("2", "Downstairs", "Zone", {"1"});
  // Entertainment groups and light groups get no entry of their own. Their names still count: the
  // scene “Movie” below belongs to group 3 and is shown as “Movie (TV area)”.
  hue.addGroup("3", "TV area", "Entertainment", {"1"});
  hue.addGroup("4", "Old group", "LightGroup", {"2"});
  hue.addScene("abc", "Relax", "GroupScene", "1", {"1", "2"});
  // Group 9 does not exist, so this scene is listed with its bare name.
  hue.addScene("def", "Bright", "GroupScene", "9", {"1"});
  // A LightScene without a group is left out of the list. The next one has the same type but names
  // a group, and is listed.
  hue.addScene("ghi", "Legacy", "LightScene", "", {"1"});
  hue.addScene("jkl", "Movie", "LightScene", "3", {"1"});
  auto list = listItems();
  ASSERT_TRUE(list) << list.error();
  // The last two raw strings use the delimiter j because their names end in a parenthesis followed
  // by a quote, which would close a plain raw string too early.
  EXPECT_EQ(json::compact(*list),
            R"([{"id":"group:0","name":"All lights","kind":"Room"},)"
            R"({"id":"group:2","name":"Downstairs","kind":"Room"},)"
            R"({"id":"group:1","name":"Living room","kind":"Room"},)"
            R"({"id":"light:2","name":"Ceiling","kind":"Light"},)"
            R"({"id":"light:1","name":"Desk","kind":"Light"},)"
            R"({"id":"scene:def","name":"Bright","kind":"Scene"},)"
            R"j({"id":"scene:jkl","name":"Movie (TV area)","kind":"Scene"},)j"
            R"j({"id":"scene:abc","name":"Relax (Living room)","kind":"Scene"}])j");
}

TEST_F(HueClient, SwitchingLightsGroupsAndAllLights) {
  connectHue(hue);
  hue.addLight("1", "Desk", true);
  hue.addLight("2", "Ceiling", false);
  hue.addGroup("5", "Office", "Room", {"2"});

  auto r = switchTarget("group:0", "");  // any light on: all go off
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(*r);
  EXPECT_FALSE(hue.lightOn("1"));

  // A level switches the light on and sets its brightness, whatever its state was: “100%” gives
  // 254.
  r = switchTarget("light:2", "100%");
  EXPECT_TRUE(r.value());
  // Level 0 does not turn the light off. It sends “on” with brightness 1, and the returned state
  // is true.
  r = switchTarget("light:2", "0");
  EXPECT_TRUE(r.value());
  EXPECT_EQ(hue.lightBri("2"), 1);
  // Group 5 holds light 2, which the step before left on, so toggling the group turns it off.
  r = switchTarget(" group:5 ", "");
  EXPECT_FALSE(r.value());
  EXPECT_EQ(puts(), (std::vector<std::string>{R"(/groups/0/action {"on":false})",
                                              R"(/lights/2/state {"on":true,"bri":254})",
                                              R"(/lights/2/state {"on":true,"bri":1})",
                                              R"(/groups/5/action {"on":false})"}));
  // Light 1 went off through group 0 and light 2 through group 5, so no light is on any more.
  EXPECT_EQ(fetchState("group:0").value(), false);
  // This test adds no scene at all, so the answer follows from the kind of target and not from
  // whether the scene exists.
  EXPECT_EQ(fetchState("scene:abc").error(), "a scene has no on / off state");
}

TEST_F(HueClient, ScenesAreRecalledThroughTheirGroupOrGroupZero) {
  connectHue(hue);
  hue.addLight("1", "Desk", false);
  hue.addLight("2", "Hall", false);
  hue.addGroup("1", "Living room", "Room", {"1"});
  hue.addScene("abc", "Relax", "GroupScene", "1", {"1"});
  hue.addScene("ghi", "Legacy", "LightScene", "", {"2"});

  // The level has no effect on a scene: the body expected below holds the scene alone. The result
  // is true, as a recall counts as switching on.
  auto r = switchTarget("scene:abc", "50%");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(*r);
  r = switchTarget("scene:ghi", "");
  EXPECT_TRUE(r.value());
  // “Legacy” has no group and goes through group 0, yet its own light still comes on.
  EXPECT_TRUE(hue.lightOn("2"));
  EXPECT_EQ(puts(), (std::vector<std::string>{R"(/groups/1/action {"scene":"abc"})",
                                              R"(/groups/0/action {"scene":"ghi"})"}));
  // A scene the bridge does not know: its lookup fails, the recall goes to group 0 and fails.
  r = switchTarget("scene:zzz", "");
  // The bridge's own text is passed on behind a prefix, unlike the unknown light below, which gets
  // a sentence of ours.
  EXPECT_EQ(r.error(), "Hue Bridge: invalid value, \"zzz\", for parameter, scene");
}

TEST_F(HueClient, BridgeErrorLists) {
  // The light exists, so the first error below can come from the key alone.
  hue.addLight("1", "Desk", false);
  connectHue(hue.address(), "not-a-key");
  EXPECT_EQ(switchTarget("light:1", "").error(), "The Hue Bridge no longer accepts Orvane. Pair it again on the setup page.");
  connectHue(hue);
  EXPECT_EQ(switchTarget("light:9", "").error(), kGone);
  // An id is one escaped path segment: it cannot reach another resource.
  EXPECT_EQ(switchTarget("light:1/state", "").error(), kGone);
  // As a raw segment, two dots would mean the parent path. Here they have to count as an id that
  // does not exist.
  EXPECT_EQ(switchTarget("light:..", "").error(), kGone);
  // None of the refused targets above led to a command at the bridge.
  EXPECT_TRUE(hue.puts().empty());
  // An error without a sentence of its own keeps the bridge's text. The failure stays in force for
  // the switch and for the list.
  hue.failWith(7, "invalid value, 300, for parameter, bri");
  EXPECT_EQ(switchTarget("light:1", "").error(), "Hue Bridge: invalid value, 300, for parameter, bri");
  EXPECT_EQ(listItems().error(), "Hue Bridge: invalid value, 300, for parameter, bri");
}

TEST_F(HueClient, AllStatesInTwoRequests) {
  connectHue(hue);
  hue.addLight("1", "Desk", false);
  hue.addLight("2", "Hall", true);
  hue.addGroup("1", "Living room", "Room", {"1"});
  hue.addGroup("2", "Hallway", "Room", {"2"});
  auto s = fetchAllStates();
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->lights, (std::map<std::string, bool>{{"1", false}, {"2", true}}));
  // Group 0 is in the result though the test adds no such group. It is on because light 2 is on,
  // while group 1 with its dark light is off.
  EXPECT_EQ(s->groups, (std::map<std::string, bool>{{"0", true}, {"1", false}, {"2", true}}));
  EXPECT_EQ(hue.requests(), (std::vector<std::string>{"GET /lights", "GET /groups"}));
}

TEST_F(HueClient, DiscoveryThroughTheConfiguredService) {
  fake::FakeDiscovery discovery({"192.168.1.20", "", "192.168.1.21"});
  // The empty address in the service's answer is dropped and the order of the others is kept.
  EXPECT_EQ(client().findBridges(discovery.url()), (std::vector<std::string>{"192.168.1.20", "192.168.1.21"}));
  // An unreachable service gives an empty list and no error, so a caller cannot tell it from a
  // network without a bridge.
  EXPECT_TRUE(client().findBridges(fake::deadAddress() + "/").empty());
}

}  // namespace
}  // namespace orv
