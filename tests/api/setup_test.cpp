// The setup page's endpoints: addresses, codes, devices, QR image, login item,
// input permission.
#include <cstdio>
#include <fstream>
#include <mutex>

#include "api/api_fixture.hpp"
#include "core/store.hpp"
#include "os/process.hpp"
#include "server/setup_api.hpp"

namespace orv::test {
namespace {

using SetupTest = ApiTest;

// The names come back in the object's own order, so comparing them with a vector checks the order
// of the answer's members as well as their presence.
std::vector<std::string> keysOf(const boost::json::object& o) {
  std::vector<std::string> keys;
  for (const auto& m : o) keys.emplace_back(m.key());
  return keys;
}

// Kitchen makes no request with its key and Hall makes one, which gives the list one device
// without "seen" and one with it. The checks below index the list, so the order of adding matters.
TEST_F(SetupTest, AnswerHoldsCodesDevicesAndStates) {
  const std::string a = pairTablet("Kitchen");
  const std::string b = pairTablet("Hall");
  EXPECT_EQ(tablet("GET", "/api/deck", b).status, 200);  // b has been seen
  // Put into the settings directly to get a key of three characters. It goes in last, so it is
  // expected at index 2.
  store().update([](Store::Locked& s) { s.settings.devices.push_back({"abc", "Edited", "2024-01-01T00:00:00Z", ""}); });
  Answer r = local("GET", "/api/setup");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("cache-control"), "no-store");
  auto o = jsonOf(r);
  EXPECT_EQ(keysOf(o), (std::vector<std::string>{"accessibility", "devices", "loginItem", "os", "pairCode",
                                                   "shortCode", "urls", "version"}));
  // Copied from the store after the request, so the answer is held against the codes in force and
  // not against fixed text.
  const Settings settings = store().settingsCopy();
  EXPECT_EQ(o["pairCode"], settings.pairCode.c_str());
  EXPECT_EQ(o["shortCode"], settings.shortCode.c_str());
  EXPECT_EQ(o["os"], "linux");
  EXPECT_EQ(o["version"], "1.0.2");
  EXPECT_EQ(o["loginItem"], false);
  EXPECT_EQ(o["accessibility"], true);

  const auto& devices = o["devices"].as_array();
  ASSERT_EQ(devices.size(), 3u);
  // A device that has not been seen has no "seen" member at all, rather than an empty one.
  EXPECT_EQ(keysOf(devices[0].as_object()), (std::vector<std::string>{"id", "name", "added"}));
  EXPECT_EQ(devices[0].at("id"), a.substr(0, 8).c_str());
  EXPECT_EQ(devices[0].at("name"), "Kitchen");
  EXPECT_EQ(keysOf(devices[1].as_object()), (std::vector<std::string>{"id", "name", "added", "seen"}));
  EXPECT_EQ(devices[2].at("id"), "abc");  // a key shorter than 8 characters is its own id
  EXPECT_EQ(r.body.find(a), std::string::npos);  // keys never leave
  EXPECT_EQ(r.body.find(b), std::string::npos);

  const auto& urls = o["urls"];
  // The real interfaces of the machine running the test decide this list, so null is accepted and
  // only the form of existing entries is checked.
  if (!urls.is_null()) {
    for (const auto& u : urls.as_array()) {
      const std::string s(u.as_string());
      EXPECT_EQ(s.rfind("http://", 0), 0u) << s;
      // The tail is the port's digits and one more character for the colon: with port 8851 the
      // last five characters must be ":8851".
      EXPECT_EQ(s.substr(s.size() - std::to_string(port).size() - 1), ":" + std::to_string(port)) << s;
    }
  }

  fake().allowInput = false;
  // Clearing here makes the last recorded call one that the next request caused.
  fake().clearCalls();
  EXPECT_EQ(jsonOf(local("GET", "/api/setup"))["accessibility"], false);
  ASSERT_FALSE(fake().calls().empty());
  // Reading the setup page asks for the state with "prompt" false, so loading the page does not
  // bring up the system's question. The POST route below asks with true.
  EXPECT_EQ(fake().calls().back(), R"({"call":"inputAllowed","prompt":false})");
}

// "inputConsent" and "inputLimit" are optional members: each is in the answer only while it
// applies. The exact member list in the test above covers the case where neither does.
TEST_F(SetupTest, TheDesktopsConsentAndTheReachOfKeyPressesAreSaidWhenThereIsSomethingToSay) {
  fake().needsConsent = true;
  fake().allowInput = false;
  auto o = jsonOf(local("GET", "/api/setup"));
  EXPECT_EQ(keysOf(o), (std::vector<std::string>{"accessibility", "devices", "inputConsent", "loginItem", "os",
                                                   "pairCode", "shortCode", "urls", "version"}));
  EXPECT_EQ(o["inputConsent"], true);
  EXPECT_EQ(o["accessibility"], false);

  fake().needsConsent = false;
  fake().allowInput = true;
  fake().inputLimitText = "Key presses reach only X11 apps in this session";
  o = jsonOf(local("GET", "/api/setup"));
  EXPECT_FALSE(o.contains("inputConsent"));
  EXPECT_EQ(o["inputLimit"], "Key presses reach only X11 apps in this session");
}

// With nobody paired the member is still an array, unlike "urls", which may be null.
TEST_F(SetupTest, NoDevicesIsAnEmptyList) {
  auto o = jsonOf(local("GET", "/api/setup"));
  ASSERT_TRUE(o["devices"].is_array());
  EXPECT_TRUE(o["devices"].as_array().empty());
}

// The interface list is passed in, so the result does not depend on the machine. Groups are ranked
// by the interface name, and inside a group the input order stays: en0 is listed after en5 but
// comes out first, because it counts as Wi-Fi, while en5, eth0 and enp3s0 keep their order.
TEST(LanURLs, WiFiFirstThenWiredThenOthersThenVirtual) {
  // The two flags mean up and not loopback; the entries written out in full differ in one of them.
  auto up = [](std::string name, std::string ip) { return os::InterfaceAddr{name, ip, true, false}; };
  const std::vector<os::InterfaceAddr> addrs = {
      {"lo", "127.0.0.1", true, true},
      up("utun3", "10.8.0.2"),
      up("docker0", "172.17.0.1"),
      up("en5", "192.168.1.5"),
      up("vEthernet (WSL)", "172.20.0.1"),
      up("awdl0", "10.0.0.9"),
      up("en0", "192.168.1.4"),
      up("wlp2s0", "192.168.2.4"),
      up("eth0", "192.168.3.4"),
      up("enp3s0", "192.168.4.4"),
      up("veth12ab", "172.18.0.1"),
      up("br-1f2e", "172.19.0.1"),
      up("virbr0", "192.168.122.1"),
      up("wg0", "10.9.0.1"),
      up("tap0", "10.10.0.1"),
      up("Wi-Fi 2", "192.168.5.4"),
      up("eth1", "169.254.3.3"),
      {"wlan1", "192.168.6.4", false, false},
  };
  const std::vector<std::string> want = {
      "http://192.168.1.4:8851",   "http://192.168.2.4:8851", "http://192.168.5.4:8851",  // Wi-Fi
      "http://192.168.1.5:8851",   "http://192.168.3.4:8851", "http://192.168.4.4:8851",  // wired
      "http://10.0.0.9:8851",                                                               // other
      "http://10.8.0.2:8851",      "http://172.17.0.1:8851",  "http://172.20.0.1:8851",
      "http://172.18.0.1:8851",    "http://172.19.0.1:8851",  "http://192.168.122.1:8851",
      "http://10.9.0.1:8851",      "http://10.10.0.1:8851",
  };
  EXPECT_EQ(lanURLs(addrs, 8851), want);
  // When nothing usable is left the result is an empty list, not the loopback address.
  EXPECT_TRUE(lanURLs({{"lo", "127.0.0.1", true, true}}, 8851).empty());
}

TEST_F(SetupTest, QRImageDecodesToItsText) {
  const std::string text = "http://192.168.1.20:8851/#c=0123456789abcdef";
  // The address is percent-encoded because a bare # would start a fragment and cut off everything
  // from "#c=" on.
  Answer r = local("GET", "/api/qr.png?u=http%3A%2F%2F192.168.1.20%3A8851%2F%23c%3D0123456789abcdef");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("content-type"), "image/png");
  // A PNG starts with 8 signature bytes, then the length and type of the IHDR chunk, 4 bytes each,
  // so the width is at 16 and the height at 20. The last byte read below is 23.
  ASSERT_GT(r.body.size(), 24u);
  // Big-endian, as PNG stores numbers: 00 00 02 00 gives 2 << 8 = 512. The casts keep bytes from
  // 0x80 up from turning negative where char is signed.
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(r.body[at]) << 24) | (static_cast<unsigned char>(r.body[at + 1]) << 16) |
           (static_cast<unsigned char>(r.body[at + 2]) << 8) | static_cast<unsigned char>(r.body[at + 3]);
  };
  EXPECT_EQ(be32(16), 512);  // IHDR width
  EXPECT_EQ(be32(20), 512);  // IHDR height

  const auto file = dir / "qr.png";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the decoder opens it.
  std::ofstream(file, std::ios::binary) << r.body;
  os::ProcessSpec zbar;
  zbar.program = "zbarimg";
  // With --raw the decoder prints the text without a symbol type in front, and -q leaves out the
  // statistics. What remains is the text and a newline.
  zbar.args = {"--raw", "-q", file.string()};
  zbar.limit = std::chrono::seconds(60);
  os::ProcessResult decoded = os::runProcess(zbar);
  ASSERT_TRUE(decoded.outcome) << decoded.outcome.error() << decoded.errText;
  EXPECT_EQ(decoded.out, text + "\n");
}

TEST_F(SetupTest, QRImageRefusesWhatIsNotAPlainAddress) {
  // 7 characters of scheme and 193 more make 200, the longest text accepted. One more character is
  // refused below.
  const std::string longest = "http://" + std::string(193, 'a');
  ASSERT_EQ(longest.size(), 200u);
  EXPECT_EQ(local("GET", "/api/qr.png?u=" + longest).status, 200);
  for (const std::string& u : {std::string(""), std::string("http:/"), std::string("https://example.com"),
                               std::string("HTTP://x"), longest + "a"}) {
    Answer r = local("GET", "/api/qr.png?u=" + u);
    EXPECT_EQ(r.status, 400) << u;
    EXPECT_EQ(r.body, "bad\n");
    EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
  }
}

TEST_F(SetupTest, LoginItemOnAndOff) {
  const auto file = dir / "autostart" / "com.halcyra.orvane.desktop";
  Answer on = local("POST", "/api/loginitem", R"({"on":true})");
  EXPECT_EQ(on.status, 200);
  EXPECT_EQ(on.body, "{\"ok\":true,\"on\":true}\n");
  EXPECT_TRUE(std::filesystem::exists(file));
  // The member name is matched without regard to case, and switching on what is already on gives
  // the same answer.
  EXPECT_EQ(local("POST", "/api/loginitem", R"({"On":true})").body, "{\"ok\":true,\"on\":true}\n");
  EXPECT_EQ(jsonOf(local("GET", "/api/setup"))["loginItem"], true);

  Answer off = local("POST", "/api/loginitem", R"({"on":false})");
  EXPECT_EQ(off.body, "{\"ok\":true,\"on\":false}\n");
  EXPECT_FALSE(std::filesystem::exists(file));

  // The folder cannot be made: a file stands in its place.
  std::ofstream(dir / "blocked") << "x";
  // No folder can be made below a regular file, whoever runs the test; a write-protected folder
  // would not stop root.
  fake().loginDir = (dir / "blocked" / "autostart").string();
  Answer failed = local("POST", "/api/loginitem", R"({"on":true})");
  EXPECT_EQ(failed.status, 500);
  // The wording comes with the failure, so only its presence is checked.
  EXPECT_FALSE(member(failed, "error").empty());
}

// A plain GET (an image on some page, in a browser that sends neither Origin
// nor Fetch Metadata) changes nothing here: routes that act take only POST.
TEST_F(SetupTest, RoutesThatActHereTakeOnlyPost) {
  // Switched on first, so that a GET acting on the route would have something to change. The last
  // check of this test reads it again.
  ASSERT_EQ(local("POST", "/api/loginitem", R"({"on":true})").status, 200);
  fake().clearCalls();
  // Kept to show afterwards that the GET of /api/paircode/new made no new code.
  const std::string codes = store().settingsCopy().pairCode;
  for (const char* path : {"/api/loginitem", "/api/paircode/new", "/api/devices/remove", "/api/devices/rename",
                           "/api/test", "/api/accessibility", "/api/connect/ha", "/api/connect/hue",
                           "/api/connect/remove", "/api/choose?kind=file"}) {
    SCOPED_TRACE(path);
    Answer a = local("GET", path);
    EXPECT_EQ(a.status, 405);
    EXPECT_EQ(a.body, "{\"error\":\"POST only\"}\n");
  }
  EXPECT_TRUE(fake().calls().empty()) << "no prompt shown, no action run";
  EXPECT_EQ(store().settingsCopy().pairCode, codes);
  EXPECT_EQ(jsonOf(local("GET", "/api/setup"))["loginItem"], true);
}

TEST_F(SetupTest, AccessibilityAsksWithThePrompt) {
  fake().clearCalls();
  EXPECT_EQ(local("POST", "/api/accessibility").body, "{\"ok\":true}\n");
  // Here "prompt" is true: the user asked for it, so the system may show its question. The
  // answer's "ok" is the state the platform reports, as the second request shows with input
  // refused.
  EXPECT_EQ(fake().calls().back(), R"({"call":"inputAllowed","prompt":true})");
  fake().allowInput = false;
  EXPECT_EQ(local("POST", "/api/accessibility").body, "{\"ok\":false}\n");
}

// The body is the action itself, not a reference to a key in the deck.
TEST_F(SetupTest, TestRunsAnActionUnchecked) {
  fake().clearCalls();
  EXPECT_EQ(local("POST", "/api/test", R"({"t":"key","key":"c","mods":["cmd"]})").body, "{\"ok\":true}\n");
  ASSERT_FALSE(fake().calls().empty());
  EXPECT_NE(fake().calls().back().find("\"postKey\""), std::string::npos);

  // Not validated: the runner's own sentence comes back.
  Answer unknown = local("POST", "/api/test", R"({"t":"bogus"})");
  // The unknown kind is found only when the action is run, hence 500 and not 400.
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(member(unknown, "error"), "unknown action bogus");
}

}  // namespace
}  // namespace orv::test
