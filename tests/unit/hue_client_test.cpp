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

const std::string kGone = "That Hue light, room or scene no longer exists. Edit the key and choose another.";
const std::string kBadTarget = "choose a Hue light, room or scene for this key";

class HueClient : public SmartHomeTest {
 protected:
  FakeHue hue;

  // The PUTs the bridge received, as "path body" with the body in compact JSON.
  std::vector<std::string> puts() {
    std::vector<std::string> out;
    for (const auto& [path, body] : hue.puts())
      out.push_back(path + " " + boost::json::serialize(boost::json::parse(body)));
    return out;
  }
};

TEST(HueBase, SchemeAndTrailingSlashes) {
  EXPECT_EQ(hueBase("192.168.1.20/"), "http://192.168.1.20");
  EXPECT_EQ(hueBase("http://192.168.1.20"), "http://192.168.1.20");
  EXPECT_EQ(hueBase("https://bridge.local//"), "https://bridge.local");
  EXPECT_EQ(hueBase("hue-bridge:8080"), "http://hue-bridge:8080");
}

TEST(HueSplit, KindsAndMalformedTargets) {
  auto ok = hueSplit("  group:0 ");
  EXPECT_EQ(ok.err, std::nullopt);
  EXPECT_EQ(ok.value.kind, "group");
  EXPECT_EQ(ok.value.id, "0");
  EXPECT_EQ(hueSplit("scene:ab:c").value.id, "ab:c");
  for (const char* bad : {"light:", "lamp:1", "light1", "", "Light:1", ":1"})
    EXPECT_EQ(hueSplit(bad).err, kBadTarget) << bad;
}

TEST(HueLevel, PercentToBridgeBrightness) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"100%", 254}, {"50", 127}, {"1", 2},     {"0", 1},          {"-5", 1},
      {"150", 254},  {" 75 % ", 190}, {"dim", std::nullopt}, {"", std::nullopt}, {"12.5", std::nullopt},
      {"99999999999999999", 254},
  };
  for (const auto& [level, bri] : cases) EXPECT_EQ(hueLevel(level), bri) << level;
}

TEST_F(HueClient, NotPairedAndUnreachable) {
  const std::string notPaired =
      "The Hue Bridge is not connected yet. On the computer, open Orvane’s setup page → Smart home, and pair it.";
  EXPECT_EQ(hueRun("light:1", "").err, notPaired);
  EXPECT_EQ(hueList().err, notPaired);
  EXPECT_EQ(hueAllStates().err, notPaired);
  EXPECT_EQ(hueState("light:1").err, notPaired);

  const std::string dead = fake::deadAddress();
  connectHue(dead, "k");
  auto r = hueRun("light:1", "");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(*r.err, "The Hue Bridge could not be reached at " + dead +
                        " — is it on, and is this computer on the same network? (Couldn't connect to server)");
}

TEST_F(HueClient, PairingBeforeAndAfterTheLinkButton) {
  EXPECT_EQ(huePair("   ").err, "type the Hue Bridge address, or press Find first");
  EXPECT_EQ(huePair(hue.address()).err,
            "Press the round button on top of the Hue Bridge, then press Pair again within 30 seconds.");
  hue.pressButton();
  auto key = huePair(" " + hue.address() + "/ ");
  ASSERT_EQ(key.err, std::nullopt);
  EXPECT_FALSE(key.value.empty());
  EXPECT_EQ(hue.requests(), (std::vector<std::string>{"POST /api", "POST /api"}));

  // The new key works for requests.
  hue.addLight("1", "Desk", false);
  connectHue(hue.address(), key.value);
  EXPECT_EQ(hueState("light:1").err, std::nullopt);

  const std::string dead = fake::deadAddress().substr(7);  // without "http://"
  EXPECT_EQ(huePair(dead).err,
            "No Hue Bridge answered at " + dead + ". Check the address in the Hue app (Settings → Bridges).");

  fake::HttpServer odd([](const fake::Request&) { return fake::Reply{200, R"({"hello":"world"})"}; });
  EXPECT_EQ(huePair(odd.url()).err, "The Hue Bridge did not pair. Try again.");
}

TEST_F(HueClient, ListOrderRoomsLightsThenScenesWithTheirRoom) {
  connectHue(hue);
  // No rooms at all: "All lights" still comes first.
  auto empty = hueList();
  ASSERT_EQ(empty.err, std::nullopt);
  EXPECT_EQ(json::compact(empty.value), R"([{"id":"group:0","name":"All lights","kind":"Room"}])");

  hue.addLight("1", "Desk", true);
  hue.addLight("2", "Ceiling", false);
  hue.addGroup("1", "Living room", "Room", {"1", "2"});
  hue.addGroup("2", "Downstairs", "Zone", {"1"});
  hue.addGroup("3", "TV area", "Entertainment", {"1"});
  hue.addGroup("4", "Old group", "LightGroup", {"2"});
  hue.addScene("abc", "Relax", "GroupScene", "1", {"1", "2"});
  hue.addScene("def", "Bright", "GroupScene", "9", {"1"});
  hue.addScene("ghi", "Legacy", "LightScene", "", {"1"});
  hue.addScene("jkl", "Movie", "LightScene", "3", {"1"});
  auto list = hueList();
  ASSERT_EQ(list.err, std::nullopt);
  EXPECT_EQ(json::compact(list.value),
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

  auto r = hueRun("group:0", "");  // any light on: all go off
  EXPECT_EQ(r.err, std::nullopt);
  EXPECT_FALSE(r.value);
  EXPECT_FALSE(hue.lightOn("1"));

  r = hueRun("light:2", "100%");
  EXPECT_TRUE(r.value);
  r = hueRun("light:2", "0");
  EXPECT_TRUE(r.value);
  EXPECT_EQ(hue.lightBri("2"), 1);
  r = hueRun(" group:5 ", "");
  EXPECT_FALSE(r.value);
  EXPECT_EQ(puts(), (std::vector<std::string>{R"(/groups/0/action {"on":false})",
                                              R"(/lights/2/state {"on":true,"bri":254})",
                                              R"(/lights/2/state {"on":true,"bri":1})",
                                              R"(/groups/5/action {"on":false})"}));
  EXPECT_EQ(hueState("group:0").value, false);
  EXPECT_EQ(hueState("scene:abc").err, "a scene has no on / off state");
}

TEST_F(HueClient, ScenesAreRecalledThroughTheirGroupOrGroupZero) {
  connectHue(hue);
  hue.addLight("1", "Desk", false);
  hue.addLight("2", "Hall", false);
  hue.addGroup("1", "Living room", "Room", {"1"});
  hue.addScene("abc", "Relax", "GroupScene", "1", {"1"});
  hue.addScene("ghi", "Legacy", "LightScene", "", {"2"});

  auto r = hueRun("scene:abc", "50%");
  EXPECT_EQ(r.err, std::nullopt);
  EXPECT_TRUE(r.value);
  r = hueRun("scene:ghi", "");
  EXPECT_TRUE(r.value);
  EXPECT_TRUE(hue.lightOn("2"));
  EXPECT_EQ(puts(), (std::vector<std::string>{R"(/groups/1/action {"scene":"abc"})",
                                              R"(/groups/0/action {"scene":"ghi"})"}));
  // A scene the bridge does not know: its lookup fails, the recall goes to group 0 and fails.
  r = hueRun("scene:zzz", "");
  EXPECT_EQ(r.err, "Hue Bridge: invalid value, \"zzz\", for parameter, scene");
}

TEST_F(HueClient, BridgeErrorLists) {
  hue.addLight("1", "Desk", false);
  connectHue(hue.address(), "not-a-key");
  EXPECT_EQ(hueRun("light:1", "").err, "The Hue Bridge no longer accepts Orvane. Pair it again on the setup page.");
  connectHue(hue);
  EXPECT_EQ(hueRun("light:9", "").err, kGone);
  // An id is one escaped path segment: it cannot reach another resource.
  EXPECT_EQ(hueRun("light:1/state", "").err, kGone);
  EXPECT_EQ(hueRun("light:..", "").err, kGone);
  EXPECT_TRUE(hue.puts().empty());
  hue.failWith(7, "invalid value, 300, for parameter, bri");
  EXPECT_EQ(hueRun("light:1", "").err, "Hue Bridge: invalid value, 300, for parameter, bri");
  EXPECT_EQ(hueList().err, "Hue Bridge: invalid value, 300, for parameter, bri");
}

TEST_F(HueClient, AllStatesInTwoRequests) {
  connectHue(hue);
  hue.addLight("1", "Desk", false);
  hue.addLight("2", "Hall", true);
  hue.addGroup("1", "Living room", "Room", {"1"});
  hue.addGroup("2", "Hallway", "Room", {"2"});
  auto s = hueAllStates();
  ASSERT_EQ(s.err, std::nullopt);
  EXPECT_EQ(s.value.lights, (std::map<std::string, bool>{{"1", false}, {"2", true}}));
  EXPECT_EQ(s.value.groups, (std::map<std::string, bool>{{"0", true}, {"1", false}, {"2", true}}));
  EXPECT_EQ(hue.requests(), (std::vector<std::string>{"GET /lights", "GET /groups"}));
}

TEST_F(HueClient, DiscoveryThroughTheConfiguredService) {
  fake::FakeDiscovery discovery({"192.168.1.20", "", "192.168.1.21"});
  {
    std::lock_guard lock(state().mu);
    state().settings.hueDiscovery = discovery.url();
  }
  EXPECT_EQ(hueFind(), (std::vector<std::string>{"192.168.1.20", "192.168.1.21"}));
  {
    std::lock_guard lock(state().mu);
    state().settings.hueDiscovery = fake::deadAddress() + "/";
  }
  EXPECT_TRUE(hueFind().empty());
}

}  // namespace
}  // namespace orv
