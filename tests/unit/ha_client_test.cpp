// The Home Assistant client against a local stand-in of its REST interface.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "smarthome/ha.hpp"
#include "unit/smarthome_fixture.hpp"

namespace orv {
namespace {

using fake::FakeHA;
using test::SmartHomeTest;

// Expected when no connection is stored and also when the stored one has an empty token. Tests
// compare the whole sentence, so the curly apostrophe and the arrow count as well.
const std::string kNotConnected =
    "Home Assistant is not connected yet. On the computer, open Orvane’s setup page → Smart home, and connect it.";
// The same sentence is expected whichever operation met the refused token: reading an entity,
// running a service, listing, or a raw request.
const std::string kBadToken =
    "Home Assistant did not accept the access token. Make a new long-lived access token and connect again.";

// The client's operations with the stored connection.
class HAClient : public SmartHomeTest {
 protected:
  const HomeAssistant& client() { return app().homeAssistant(); }
  // Reads the settings again on each call, so a connectHA() in the middle of a test takes effect
  // for the next operation. Before the first connectHA() the operations are expected to treat the
  // result as not connected.
  std::optional<HomeAssistantConnection> connection() { return store().settingsCopy().homeAssistant; }
  Result<HomeAssistantEntity> fetchEntity(const std::string& id) { return client().fetchEntity(connection(), id); }
  // The level is passed on as typed text, because deciding whether it is a number at all is part
  // of what is tested. An empty string stands for a key without a level.
  Result<> runService(const std::string& id, const std::string& level) {
    return client().runService(connection(), id, level);
  }
  Result<std::vector<HomeAssistantItem>> listItems() { return client().listItems(connection()); }
  Result<std::map<std::string, HomeAssistantEntity>> fetchAllStates() { return client().fetchAllStates(connection()); }
  // GoogleTest builds a new fixture object for each test, so entities, the request log and a
  // forced failure never carry over from one test to the next.
  FakeHA ha;
};

// Covers two ways of being unconnected: nothing stored at all, and an address stored without a
// token.
TEST_F(HAClient, NotConnectedEveryOperationSaysSo) {
  EXPECT_EQ(fetchEntity("light.desk").error(), kNotConnected);
  EXPECT_EQ(runService("light.desk", "").error(), kNotConnected);
  EXPECT_EQ(listItems().error(), kNotConnected);
  EXPECT_EQ(fetchAllStates().error(), kNotConnected);
  // The address is a working one here and just the token is empty. The empty request log below
  // then shows that the client refuses before it sends anything.
  connectHA(ha.url(), "");
  EXPECT_EQ(fetchEntity("light.desk").error(), kNotConnected);
  EXPECT_TRUE(ha.requests().empty());
}

// For a light, a level that parses wins over toggling. Otherwise the domain picks the service, and
// for locks and alarm panels the current state picks the direction.
TEST_F(HAClient, ServiceFollowsDomainStateAndLevel) {
  struct Case {
    std::string entity, state, level, service, payload;
  };
  // Levels are clamped to 0..100 for a light: “150” gives 100 and “-5” gives 0. “dim” and “12.5”
  // are not whole numbers, so the light toggles as if no level were given. The “40%” on switch.fan
  // is ignored, since a switch has no brightness. A jammed lock is sent lock, as an unlocked one
  // is; the row with “locked” is the one that unlocks.
  const Case cases[] = {
      {"light.desk", "off", "30%", "light/turn_on", R"({"entity_id":"light.desk","brightness_pct":30})"},
      {"light.desk", "off", " 30 % ", "light/turn_on", R"({"entity_id":"light.desk","brightness_pct":30})"},
      {"light.desk", "on", "150", "light/turn_on", R"({"entity_id":"light.desk","brightness_pct":100})"},
      {"light.desk", "on", "-5", "light/turn_on", R"({"entity_id":"light.desk","brightness_pct":0})"},
      {"light.desk", "on", "dim", "homeassistant/toggle", R"({"entity_id":"light.desk"})"},
      {"light.desk", "on", "12.5", "homeassistant/toggle", R"({"entity_id":"light.desk"})"},
      {"light.desk", "on", "", "homeassistant/toggle", R"({"entity_id":"light.desk"})"},
      {"lock.front", "unlocked", "", "lock/lock", R"({"entity_id":"lock.front"})"},
      {"lock.front", "locked", "", "lock/unlock", R"({"entity_id":"lock.front"})"},
      {"lock.front", "jammed", "", "lock/lock", R"({"entity_id":"lock.front"})"},
      {"alarm_control_panel.home", "armed_home", "", "alarm_control_panel/alarm_disarm",
       R"({"entity_id":"alarm_control_panel.home"})"},
      {"alarm_control_panel.home", "disarmed", "", "alarm_control_panel/alarm_arm_away",
       R"({"entity_id":"alarm_control_panel.home"})"},
      {"cover.garage", "open", "", "cover/toggle", R"({"entity_id":"cover.garage"})"},
      {"scene.evening", "scening", "", "scene/turn_on", R"({"entity_id":"scene.evening"})"},
      {"script.wake", "off", "", "script/turn_on", R"({"entity_id":"script.wake"})"},
      {"button.bell", "unknown", "", "button/press", R"({"entity_id":"button.bell"})"},
      {"input_button.go", "unknown", "", "input_button/press", R"({"entity_id":"input_button.go"})"},
      {"vacuum.robo", "docked", "", "vacuum/start", R"({"entity_id":"vacuum.robo"})"},
      {"automation.night", "on", "", "automation/trigger", R"({"entity_id":"automation.night"})"},
      {"media_player.tv", "playing", "", "media_player/media_play_pause", R"({"entity_id":"media_player.tv"})"},
      {"switch.fan", "off", "40%", "homeassistant/toggle", R"({"entity_id":"switch.fan"})"},
  };
  connectHA(ha);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entity + " " + c.state + " level " + c.level);
    // The state has to be in place before the call, because the lock and alarm rows get their
    // service from it.
    ha.set(c.entity, c.state);
    // Drops the calls of the row before, so that the count of one below speaks for this row alone.
    ha.clearLog();
    // The id is passed with spaces around it while the expected payloads hold it bare, so each row
    // also checks the trimming.
    EXPECT_TRUE(runService("  " + c.entity + " ", c.level));
    auto calls = ha.serviceCalls();
    // Has to be an ASSERT: the next lines read calls[0], which does not exist when no service was
    // called.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, c.service);
    // Both sides are parsed before comparing, so spacing and the order of the members do not
    // matter.
    EXPECT_EQ(boost::json::parse(calls[0].second), boost::json::parse(c.payload));
  }
}

// “light.nope” has the form of an entity id but is unknown to the server. “kitchen” has no domain
// part, which the client notices by itself.
TEST_F(HAClient, UnknownOrMalformedEntityCallsNoService) {
  connectHA(ha);
  EXPECT_EQ(runService("light.nope", "").error(),
            "Home Assistant has no device called “light.nope”. Edit the key and choose one of yours.");
  EXPECT_EQ(runService("kitchen", "").error(), "choose a Home Assistant device for this key");
  EXPECT_TRUE(ha.serviceCalls().empty());
  // Shows that the malformed id was refused before any lookup: the server was never asked for it.
  EXPECT_EQ(ha.count("GET /api/states/kitchen"), 0);
}

TEST_F(HAClient, EntityIdIsOneEscapedPathSegment) {
  connectHA(ha);
  // Left unescaped, the slash would start another path segment and the question mark a query, and
  // the server would look up a different id.
  ha.set("sensor.a/b?c", "7");
  auto e = fetchEntity("sensor.a/b?c");
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->state, "7");
  // With raw dot segments this path could climb to another resource. As one escaped segment it is
  // merely a name that no entity has, and the sentence quotes it just as it was typed.
  EXPECT_EQ(fetchEntity("sensor.x/../../api").error(),
            "Home Assistant has no device called “sensor.x/../../api”. Edit the key and choose one of yours.");
}

TEST_F(HAClient, WrongTokenGivesTheTokenSentenceEverywhere) {
  // The device exists and the address is right, so the token is the one thing that can make the
  // calls below fail.
  ha.set("light.desk", "on");
  connectHA(ha.url(), "wrong");
  EXPECT_EQ(fetchEntity("light.desk").error(), kBadToken);
  EXPECT_EQ(runService("light.desk", "").error(), kBadToken);
  EXPECT_EQ(listItems().error(), kBadToken);
  // request() is given its own connection here instead of the stored one, and still has to turn
  // the refusal into the same sentence.
  EXPECT_EQ(client().request({ha.url(), "wrong"}, "GET", "/api/").error(), kBadToken);
  EXPECT_TRUE(ha.serviceCalls().empty());
}

TEST_F(HAClient, TrailingSlashesInTheAddressAreDropped) {
  ha.set("light.desk", "on", "Desk");
  connectHA(ha.url() + "//", ha.token());
  auto e = fetchEntity("light.desk");
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->attributes.name, "Desk");
  // The exact log entry shows that the two extra slashes did not end up in front of the path.
  EXPECT_EQ(ha.requests(), std::vector<std::string>{"GET /api/states/light.desk"});
}

TEST_F(HAClient, UnreachableServerGivesSentenceWithShortReason) {
  const std::string dead = fake::deadAddress();
  connectHA(dead, "t");
  auto e = fetchEntity("light.desk");
  const std::string prefix = "Home Assistant could not be reached at " + dead +
                             " — is it on, and is this computer on the same network? (";
  // error() is read next and needs a failed result, so the test stops here if the call succeeded.
  ASSERT_FALSE(e);
  const std::string& why = e.error();
  // rfind with position 0 can match at the very start alone, which makes this a “starts with”
  // check. The substr below relies on it.
  ASSERT_EQ(why.rfind(prefix, 0), 0u) << why;
  // Takes what stands between the prefix and the last character; the 1 is the closing parenthesis,
  // which the next line checks.
  const std::string reason = why.substr(prefix.size(), why.size() - prefix.size() - 1);
  EXPECT_EQ(why.back(), ')');
  EXPECT_FALSE(reason.empty());
  // A “: ” left in the reason would mean that the longer network message was passed on whole. Its
  // last part is what belongs here, as in the shortNetworkReason test below.
  EXPECT_EQ(reason.find(": "), std::string::npos) << reason;
  EXPECT_LE(reason.size(), 60u);

  // The space makes the address itself invalid. That gets its own sentence, without the advice
  // about the network and without a reason in parentheses.
  connectHA("http://exa mple:8123", "t");
  EXPECT_EQ(fetchEntity("light.desk").error(), "The Home Assistant address http://exa mple:8123 is not valid.");
}

TEST_F(HAClient, ErrorStatusesAndUnreadableAnswers) {
  connectHA(ha);
  // Stays in force for both calls below, so a list and a single entity are checked against the
  // same status.
  ha.failWith(500);
  EXPECT_EQ(listItems().error(), "Home Assistant answered 500 Internal Server Error");
  EXPECT_EQ(fetchEntity("light.desk").error(), "Home Assistant answered 500 Internal Server Error");

  // Answers 200 to everything, so the status cannot give the problem away. The list gets text that
  // is not JSON, and a single entity gets valid JSON of the wrong shape, an array instead of an
  // object.
  fake::HttpServer odd([](const fake::Request& r) {
    if (r.path == "/api/states") return fake::Reply{200, "<html>maintenance</html>", "text/html"};
    return fake::Reply{200, R"(["not","an","entity"])"};
  });
  connectHA(odd.url(), "t");
  EXPECT_EQ(listItems().error(), "Home Assistant sent an answer Orvane could not read");
  EXPECT_EQ(fetchAllStates().error(), "Home Assistant sent an answer Orvane could not read");
  EXPECT_EQ(fetchEntity("light.desk").error(), "Home Assistant sent an answer Orvane could not read");
}

TEST_F(HAClient, ListLeavesOutDomainsAndSortsByDomainThenName) {
  connectHA(ha);
  ha.set("switch.fan", "off", "Fan");
  ha.set("light.b", "on", "Zeta lamp");
  ha.set("light.a", "off", "Alpha lamp");
  ha.set("light.c", "off");  // no friendly name: listed under its id
  ha.set("sensor.temp", "21.5", "Temperature", "°C");
  // These seven domains are missing from the list expected below, although fetchAllStates() still
  // returns them.
  for (const char* id : {"sun.sun", "update.core", "event.door", "tts.google", "stt.cloud",
                         "conversation.home", "persistent_notification.x"})
    ha.set(id, "on", "hidden");
  auto list = listItems();
  ASSERT_TRUE(list) << list.error();
  // Names are compared with upper case before lower case: “Zeta lamp” comes before “light.c”, the
  // id that stands in for a missing name. The domains come first in the order, so light, sensor
  // and switch follow each other whatever the names are.
  EXPECT_EQ(json::compact(*list),
            R"([{"id":"light.a","name":"Alpha lamp","domain":"light","state":"off","unit":""},)"
            R"({"id":"light.b","name":"Zeta lamp","domain":"light","state":"on","unit":""},)"
            R"({"id":"light.c","name":"light.c","domain":"light","state":"off","unit":""},)"
            R"({"id":"sensor.temp","name":"Temperature","domain":"sensor","state":"21.5","unit":"°C"},)"
            R"({"id":"switch.fan","name":"Fan","domain":"switch","state":"off","unit":""}])");

  auto all = fetchAllStates();
  ASSERT_TRUE(all) << all.error();
  // Five listed entities plus the seven left out of the list: nothing is filtered here.
  EXPECT_EQ(all->size(), 12u);
  EXPECT_EQ((*all)["sensor.temp"].attributes.unit, "°C");
  // One request for the list and one for the states, however many entities there are.
  EXPECT_EQ(ha.count("GET /api/states"), 2);
}

TEST(EntityText, ReadingsAndBinarySensors) {
  struct Case {
    std::string entity, state, unit, text;
  };
  // On and off become Yes and No for a binary sensor alone; switch.fan keeps “on”. A binary sensor
  // in another state shows that state as it is. An empty state with a unit gives just the unit,
  // without a space in front.
  const Case cases[] = {
      {"binary_sensor.door", "on", "", "Yes"},
      {"binary_sensor.door", "off", "", "No"},
      {"binary_sensor.door", "unavailable", "", "unavailable"},
      {"sensor.temp", "21.5", "°C", "21.5 °C"},
      {"sensor.mode", "eco", "", "eco"},
      {"switch.fan", "on", "", "on"},
      {"sensor.blank", "", "W", "W"},
  };
  for (const auto& c : cases) EXPECT_EQ(entityText(c.entity, c.state, c.unit), c.text) << c.entity << " " << c.state;
}

TEST(ShortNetworkReason, KeepsTheLastReasonCutTo60Bytes) {
  EXPECT_EQ(shortNetworkReason("Failed to connect to 10.0.0.2 port 8123 after 3 ms: Connection refused"),
            "Connection refused");
  EXPECT_EQ(shortNetworkReason("a: b: timed out"), "timed out");
  EXPECT_EQ(shortNetworkReason("no colon here"), "no colon here");
  // The part before the colon goes first and the cut comes after it: 80 letters become 60. Cutting
  // first would leave 57, because “x: ” takes three of the 60 bytes.
  EXPECT_EQ(shortNetworkReason("x: " + std::string(80, 'r')), std::string(60, 'r'));
}

TEST(ParseLevel, WholeNumbersWithOptionalPercent) {
  EXPECT_EQ(parseLevel("30%"), 30);
  // One sign in front, and spaces around the number and around the percent sign, are accepted.
  EXPECT_EQ(parseLevel(" +7 % "), 7);
  EXPECT_EQ(parseLevel("-5"), -5);
  EXPECT_EQ(parseLevel(""), std::nullopt);
  EXPECT_EQ(parseLevel("%"), std::nullopt);
  EXPECT_EQ(parseLevel("1.5"), std::nullopt);
  EXPECT_EQ(parseLevel("+-3"), std::nullopt);
  EXPECT_EQ(parseLevel("50%%"), std::nullopt);
  // Twenty digits do not fit a 64-bit integer. Such a level counts as no number and is not
  // clamped.
  EXPECT_EQ(parseLevel("99999999999999999999"), std::nullopt);
}

}  // namespace
}  // namespace orv
