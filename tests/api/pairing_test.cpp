// Pairing by QR link and typed code, the wrong-code lock-out, device keys,
// removal and new codes.
#include <mutex>

#include "api/api_fixture.hpp"
#include "core/clock.hpp"
#include "core/store.hpp"

namespace orv::test {
namespace {

// The server's refusals word for word: rewording one there fails these tests.
const char* kWrongTyped = "That code is not right. Check the 6-digit code on the computer's Orvane setup page.";
const char* kLocked = "Too many wrong codes. Wait 5 minutes, then type the new code shown on the computer.";
const char* kBadQR = "This pairing code is not valid any more. Scan the QR code on the computer again.";

// settings() shows what the running store holds in memory, settingsFile() what has reached the
// disk; tests compare the two to tell whether a change was saved. Time passes by advancing the
// fixture's clock, not by waiting.
class PairingTest : public ApiTest {
 protected:
  Settings settings() { return store().settingsCopy(); }
  Settings settingsFile() {
    Settings s;
    json::decode(dataFile("settings.json"), s);
    return s;
  }
  Answer typed(const std::string& code) {
    boost::json::object body{{"short", code}};
    return tablet("POST", "/api/pair", "", json::compact(boost::json::value(body)));
  }
  // A typed code from a tablet at another loopback address.
  Answer typedFrom(const std::string& address, const std::string& code) {
    boost::json::object body{{"short", code}};
    // Binding a fresh connection to the address gives the server another peer to count by, while
    // the Host field below makes the request count as a tablet's.
    Connection c(port, address);
    return c.request("POST", "/api/pair", json::compact(boost::json::value(body)),
                     {{"Host", std::string(kTabletHost) + ":" + std::to_string(port)}});
  }
  // A six-digit code other than the short code.
  std::string wrongCode() { return settings().shortCode == "000000" ? "111111" : "000000"; }
};

TEST_F(PairingTest, QRCodeGivesAKeyThatOpensTheDeck) {
  const std::string code = settings().pairCode;
  // The odd capitals in "CODE" and "Name" check that field names match in any case, and the spaces
  // around the name that it is trimmed.
  Answer a = tablet("POST", "/api/pair", "", R"({"CODE":")" + code + R"(","Name":"  Kitchen  "})");
  ASSERT_EQ(a.status, 200);
  auto answer = jsonOf(a);
  ASSERT_EQ(answer.size(), 1u);
  const std::string key(answer["key"].as_string());
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Read from the file, so the new device must be on disk by the time the answer has arrived.
  Settings stored = settingsFile();
  ASSERT_EQ(stored.devices.size(), 1u);
  EXPECT_EQ(stored.devices[0].key, key);
  EXPECT_EQ(stored.devices[0].name, "Kitchen");
  EXPECT_FALSE(stored.devices[0].added.empty());
  EXPECT_EQ(stored.pairCode, code);  // both codes stay valid for more devices

  EXPECT_EQ(tablet("GET", "/api/deck", key).status, 200);
  // The key may also come in the query, and an empty X-ORV-Key field does not override it.
  EXPECT_EQ(tablet("GET", "/api/deck?key=" + key, "", "", {{"X-ORV-Key", ""}}).status, 200);
  // The whole key has to match: 31 right digits with a wrong last one fail, and so do the 31
  // digits alone.
  EXPECT_EQ(tablet("GET", "/api/deck", key.substr(0, 31) + (key[31] == '0' ? "1" : "0")).status, 401);
  EXPECT_EQ(tablet("GET", "/api/deck", std::string(key.begin(), key.end() - 1)).status, 401);
}

TEST_F(PairingTest, RefusesWrongQRCodes) {
  // The last body is the right code with one more "0", so a code that merely begins correctly is
  // refused. Text that is not JSON gets the same 403 as a missing code.
  for (std::string body : {std::string("{}"), std::string(R"({"code":""})"), std::string(R"({"code":"0123"})"),
                           std::string("not json"), R"({"code":")" + settings().pairCode + "0\"}"}) {
    Answer a = tablet("POST", "/api/pair", "", body);
    EXPECT_EQ(a.status, 403) << body;
    EXPECT_EQ(member(a, "error"), kBadQR) << body;
  }
  EXPECT_TRUE(settings().devices.empty());
}

TEST_F(PairingTest, DeviceNames) {
  struct Case {
    std::string sent, stored;
  };
  // Pairing accepts names of up to 60 characters here: 60 are kept, while 61 give "Tablet", as a
  // blank name does. Renaming treats long names differently and cuts them.
  const Case cases[] = {
      {"iPad", "iPad"},
      {"", "Tablet"},
      {"   ", "Tablet"},
      {std::string(60, 'x'), std::string(60, 'x')},
      {std::string(61, 'x'), "Tablet"},
      {"\t Tab \n", "Tab"},
  };
  for (const auto& c : cases) {
    std::string key = pairTablet(c.sent);
    Settings s = settings();
    ASSERT_FALSE(s.devices.empty());
    // Each round pairs one more device, which is appended, so back() is the one just added.
    EXPECT_EQ(s.devices.back().name, c.stored) << c.sent;
    EXPECT_EQ(s.devices.back().key, key);
  }
}

TEST_F(PairingTest, TypedCodeMatchesOnItsDigits) {
  const std::string sc = settings().shortCode;
  // A code such as 123456 is sent as "123 - 456".
  Answer a = typed(sc.substr(0, 3) + " - " + sc.substr(3));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(member(a, "key").size(), 32u);

  Answer letters = typed("abcdef");
  EXPECT_EQ(letters.status, 403);
  EXPECT_EQ(member(letters, "error"), kWrongTyped);

  // A typed code decides even when the QR code is right.
  Answer both = tablet("POST", "/api/pair", "",
                       R"({"code":")" + settings().pairCode + R"(","short":")" + wrongCode() + R"("})");
  EXPECT_EQ(both.status, 403);
  EXPECT_EQ(member(both, "error"), kWrongTyped);

  // Sent but empty, "short" is no typed code: the QR code decides.
  Answer emptyShort =
      tablet("POST", "/api/pair", "", R"({"code":")" + settings().pairCode + R"(","short":""})");
  EXPECT_EQ(emptyShort.status, 200);
}

TEST_F(PairingTest, EighthWrongCodeLocksOutAndMakesANewCode) {
  const std::string old = settings().shortCode;
  const std::string wrong = wrongCode();
  // Seven wrong codes change nothing. The eighth is still answered 403 like the others, but it
  // replaces the short code and starts the pause, so 429 first shows on the request after it.
  for (int i = 1; i <= 7; ++i) {
    Answer a = typed(wrong);
    EXPECT_EQ(a.status, 403) << i;
    EXPECT_EQ(settings().shortCode, old) << i;
  }
  Answer eighth = typed(wrong);
  EXPECT_EQ(eighth.status, 403);
  EXPECT_EQ(member(eighth, "error"), kWrongTyped);
  const std::string fresh = settings().shortCode;
  EXPECT_NE(fresh, old);
  // The replacement code must be saved too, not just held in memory.
  EXPECT_EQ(settingsFile().shortCode, fresh);

  // Locked: every typed code, right or wrong, is refused without counting.
  for (const std::string& c : {fresh, wrong, old}) {
    Answer a = typed(c);
    EXPECT_EQ(a.status, 429);
    EXPECT_EQ(member(a, "error"), kLocked);
  }
  // QR pairing is not affected.
  EXPECT_FALSE(pairTablet().empty());

  // One second more than the pause of five minutes, so the test does not depend on what happens
  // exactly at its end.
  clock.advance(std::chrono::minutes(5) + std::chrono::seconds(1));
  EXPECT_EQ(typed(old).status, old == fresh ? 200 : 403);
  EXPECT_EQ(typed(fresh).status, 200);
  // The QR pairing and typed(fresh) make two devices; if old and fresh were equal, typed(old)
  // would have made a third.
  EXPECT_EQ(settings().devices.size(), old == fresh ? 3u : 2u);
}

// One device that keeps guessing is paused on its own: another device still
// pairs with the code the computer shows.
TEST_F(PairingTest, WrongCodesAreCountedPerAddress) {
  const std::string old = settings().shortCode;
  const std::string wrong = wrongCode();
  // Seven, one short of the limit for a single address.
  for (int i = 1; i < 8; ++i) ASSERT_EQ(typedFrom("127.0.0.2", wrong).status, 403) << i;
  // Another address's wrong code is its own first.
  EXPECT_EQ(typedFrom("127.0.0.3", wrong).status, 403);
  // Eight wrong codes have come in by now, 7 + 1, yet the short code stands because no single
  // address has sent eight.
  EXPECT_EQ(settings().shortCode, old);

  testing::internal::CaptureStderr();
  EXPECT_EQ(typedFrom("127.0.0.2", wrong).status, 403);
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("typed pairing paused for 5 minutes for 127.0.0.2 after 8 wrong codes"), std::string::npos)
      << logged;
  const std::string fresh = settings().shortCode;
  EXPECT_NE(fresh, old);

  EXPECT_EQ(typedFrom("127.0.0.2", fresh).status, 429);
  EXPECT_EQ(member(typedFrom("127.0.0.2", wrong), "error"), kLocked);
  // This address has one wrong code behind it and is not paused, so the new code works at once.
  Answer other = typedFrom("127.0.0.3", fresh);
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(member(other, "key").size(), 32u);
  EXPECT_EQ(typed(fresh).status, 200);  // and a third

  clock.advance(std::chrono::minutes(5) + std::chrono::seconds(1));
  EXPECT_EQ(typedFrom("127.0.0.2", fresh).status, 200);
  EXPECT_EQ(settings().devices.size(), 3u);
}

// Guessing from many addresses, none of them paused on its own, stays bounded.
TEST_F(PairingTest, OverallCeilingHoldsAcrossAddresses) {
  const std::string old = settings().shortCode;
  const std::string wrong = wrongCode();
  int sent = 0;
  for (int a = 10; sent < 32; ++a) {
    for (int i = 0; i < 4; ++i, ++sent) {
      Answer r = typedFrom("127.0.0." + std::to_string(a), wrong);
      ASSERT_EQ(r.status, 403) << sent;
    }
  }
  const std::string fresh = settings().shortCode;
  EXPECT_NE(fresh, old);
  EXPECT_EQ(settingsFile().shortCode, fresh);
  // The first address sent four wrong codes and the other two none in this test: the overall pause
  // refuses them alike, even with the right code.
  for (const char* address : {"127.0.0.10", "127.0.0.60", "127.0.0.1"}) {
    Answer r = typedFrom(address, fresh);
    EXPECT_EQ(r.status, 429) << address;
    EXPECT_EQ(member(r, "error"), kLocked) << address;
  }
  EXPECT_FALSE(pairTablet().empty()) << "QR pairing is not affected";

  clock.advance(std::chrono::minutes(5) + std::chrono::seconds(1));
  EXPECT_EQ(typedFrom("127.0.0.60", fresh).status, 200);
}

TEST_F(PairingTest, RightCodeResetsTheCount) {
  const std::string sc = settings().shortCode;
  const std::string wrong = wrongCode();
  EXPECT_EQ(typed(wrong).status, 403);
  EXPECT_EQ(typed(sc).status, 200);
  // With the one before the right code this makes eight wrong codes. Had the count not restarted,
  // the last of them would have replaced the short code and the next request would get 429.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(typed(wrong).status, 403);
  EXPECT_EQ(typed(sc).status, 200);
  EXPECT_EQ(settings().shortCode, sc);
}

TEST_F(PairingTest, SeenIsKeptInMemoryUntilTheNextWrite) {
  const std::string key = pairTablet();
  ASSERT_TRUE(settings().devices[0].seen.empty());

  EXPECT_EQ(tablet("GET", "/api/deck", key).status, 200);
  const std::string seen = settings().devices[0].seen;
  // The stamp comes from the fixture's clock, which allows an exact comparison.
  EXPECT_EQ(seen, rfc3339(clock.now()));
  // The request updated the store in memory without writing the file.
  EXPECT_TRUE(settingsFile().devices[0].seen.empty());

  // A poll, answered at once, stamps it too; the setup page shows it.
  clock.advance(std::chrono::seconds(3));
  EXPECT_EQ(tablet("GET", "/api/state", key).status, 200);
  EXPECT_EQ(settings().devices[0].seen, rfc3339(clock.now()));
  const auto shown = jsonOf(local("GET", "/api/setup"))["devices"].as_array();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].at("seen"), rfc3339(clock.now()).c_str());
  const std::string polled = settings().devices[0].seen;

  // This computer needs no key and touches no device.
  clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(local("GET", "/api/deck").status, 200);
  // The clock has moved on five seconds, so a stamp by the local request would show as a different
  // time.
  EXPECT_EQ(settings().devices[0].seen, polled);

  // Making new codes saves the settings, and the stamp held in memory reaches the file along with
  // them.
  EXPECT_EQ(local("POST", "/api/paircode/new").status, 200);
  EXPECT_EQ(settingsFile().devices[0].seen, polled);
}

TEST_F(PairingTest, RemovingADevice) {
  const std::string a = pairTablet("A");
  const std::string b = pairTablet("B");
  // A device's id is the first eight digits of its key. Seven digits, nine digits or none match no
  // device, and removal still answers ok.
  for (const std::string& id : {a.substr(0, 7), a.substr(0, 9), std::string("")}) {
    Answer r = local("POST", "/api/devices/remove", R"({"id":")" + id + R"("})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"ok\":true}\n");
  }
  EXPECT_EQ(settings().devices.size(), 2u);

  EXPECT_EQ(local("POST", "/api/devices/remove", R"({"ID":")" + a.substr(0, 8) + R"("})").status, 200);
  ASSERT_EQ(settingsFile().devices.size(), 1u);
  EXPECT_EQ(settingsFile().devices[0].key, b);
  EXPECT_EQ(tablet("GET", "/api/deck", a).status, 401);
  EXPECT_EQ(tablet("GET", "/api/deck", b).status, 200);
}

TEST_F(PairingTest, RenamingADevice) {
  const std::string a = pairTablet("iPad");
  const std::string b = pairTablet("iPad");
  auto rename = [&](const std::string& id, const std::string& name) {
    // Building the body as JSON escapes the tabs and newlines that some of the names contain.
    boost::json::object body{{"id", id}, {"name", name}};
    return local("POST", "/api/devices/rename", json::compact(boost::json::value(body)));
  };
  struct Case {
    std::string sent, stored;
  };
  // The limit is 60 bytes, and é takes two in UTF-8. 59 z and é make 61 bytes, so the whole é goes
  // and 59 remain. 58 w, a space and é also make 61; without the é the name ends in a space, which
  // is trimmed, leaving 58.
  const Case cases[] = {
      {"  Kitchen iPad \t", "Kitchen iPad"},
      {std::string(60, 'x'), std::string(60, 'x')},
      {std::string(70, 'y'), std::string(60, 'y')},
      {std::string(59, 'z') + "é", std::string(59, 'z')},  // the é would be cut in two
      {std::string(58, 'w') + " é", std::string(58, 'w')},  // no space left at the end
      {"Wohnzimmer – Tablet 🙂", "Wohnzimmer – Tablet 🙂"},
  };
  for (const auto& c : cases) {
    Answer r = rename(a.substr(0, 8), c.sent);
    EXPECT_EQ(r.status, 200) << c.sent;
    EXPECT_EQ(jsonOf(r)["ok"], true);
    EXPECT_EQ(member(r, "name"), c.stored);
    EXPECT_EQ(settingsFile().devices[0].name, c.stored);
    // Both devices started out as "iPad", so this shows that the id picks the device, not the
    // name.
    EXPECT_EQ(settingsFile().devices[1].name, "iPad");
  }

  // Unlike pairing, which falls back to "Tablet", renaming refuses a blank name.
  for (const std::string& blank : {std::string(""), std::string("   "), std::string("\n\t")}) {
    Answer r = rename(a.substr(0, 8), blank);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(member(r, "error"), "Type a name for the device.");
  }
  // Removal answers ok to an id that matches nothing; renaming answers 404.
  for (const std::string& id : {std::string(""), a.substr(0, 7), std::string("00000000")}) {
    Answer r = rename(id, "Lost");
    EXPECT_EQ(r.status, 404) << id;
    EXPECT_EQ(member(r, "error"), "That device is not connected any more.");
  }
  EXPECT_EQ(local("POST", "/api/devices/rename", "not json").status, 400);
  // The name from the last case is still there, so none of the refused requests changed it.
  EXPECT_EQ(settingsFile().devices[0].name, "Wohnzimmer – Tablet 🙂");

  // Only this computer names devices; the key stays as it was.
  boost::json::object body{{"id", b.substr(0, 8)}, {"name", "Mine"}};
  // A valid device key does not help: the tablet is refused even for its own name.
  EXPECT_EQ(tablet("POST", "/api/devices/rename", b, json::compact(boost::json::value(body))).status, 403);
  EXPECT_EQ(settings().devices[1].name, "iPad");
  EXPECT_EQ(tablet("GET", "/api/deck", a).status, 200);
  EXPECT_EQ(settings().devices[0].key, a);
}

TEST_F(PairingTest, NewCodesEndTheOldOnes) {
  const std::string key = pairTablet();
  const Settings before = settings();
  Answer r = local("POST", "/api/paircode/new");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"ok\":true}\n");
  // Taken from the file, so the new codes must have been saved before the answer came.
  const Settings after = settingsFile();
  EXPECT_NE(after.pairCode, before.pairCode);
  EXPECT_EQ(after.pairCode.size(), 16u);
  EXPECT_EQ(after.shortCode.size(), 6u);

  Answer oldQR = tablet("POST", "/api/pair", "", R"({"code":")" + before.pairCode + R"("})");
  EXPECT_EQ(oldQR.status, 403);
  // Two six-digit codes can be equal by chance, and the old one would then rightly be accepted.
  if (after.shortCode != before.shortCode) {
    EXPECT_EQ(typed(before.shortCode).status, 403);
  }
  EXPECT_EQ(tablet("GET", "/api/deck", key).status, 200);  // paired devices stay paired
}

}  // namespace
}  // namespace orv::test
