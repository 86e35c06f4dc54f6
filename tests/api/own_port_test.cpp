// Web actions never reach Orvane's own port, whatever address leads there:
// otherwise a paired device could have Orvane call its routes for this
// computer only, which would see a request from this computer. Other local
// services stay reachable.
#include <atomic>

#include "api/api_fixture.hpp"
#include "core/store.hpp"
#include "fakes/fake_http.hpp"
#include "os/sockets.hpp"

namespace orv::test {
namespace {

class OwnPortTest : public ApiTest {
 protected:
  std::string pairCode() { return store().settingsCopy().pairCode; }

  // Tries a web action that posts to the address, as a paired tablet.
  Answer tryWeb(const std::string& key, const std::string& url) {
    boost::json::object action{{"t", "web"}, {"method", "POST"}, {"url", url}};
    return tablet("POST", "/api/try", key, json::compact(boost::json::value(action)));
  }
};

TEST_F(OwnPortTest, WebActionsCannotCallOrvaneItself) {
  const std::string own = std::to_string(port);
  std::atomic<int> served{0};
  fake::HttpServer other([&](const fake::Request& r) {
    ++served;
    if (r.path == "/hop") return fake::Reply{302, "", "text/plain", "http://127.0.0.1:" + own + "/api/paircode/new"};
    return fake::Reply{200, "{}"};
  });
  const std::string key = pairTablet();
  const std::string code = pairCode();

  std::vector<std::string> urls = {
      "http://127.0.0.1:" + own + "/api/paircode/new",
      "http://localhost:" + own + "/api/paircode/new",  // a name that resolves to loopback
      "127.0.0.2:" + own + "/api/paircode/new",
      "http://[::1]:" + own + "/api/paircode/new",
      "http://[::ffff:127.0.0.1]:" + own + "/api/paircode/new",
      "http://0.0.0.0:" + own + "/api/paircode/new",
      other.url() + "/hop",  // another local server redirects here
  };
  for (const os::InterfaceAddr& a : os::interfaceAddrs()) {
    if (a.up && !a.loopback) urls.push_back("http://" + a.ipv4 + ":" + own + "/api/paircode/new");
  }
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    Answer a = tryWeb(key, url);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(member(a, "error"), "web keys cannot call Orvane itself");
    EXPECT_EQ(pairCode(), code);
  }
  EXPECT_EQ(served, 1) << "the redirecting server was called once";

  // Another port of this computer is as reachable as ever.
  Answer elsewhere = tryWeb(key, other.url() + "/hook");
  EXPECT_EQ(elsewhere.status, 200) << elsewhere.body;
  EXPECT_EQ(served, 2);

  // What the refusal stops: unguarded, the request passes as one from this computer.
  app->refuseOwnPort(0);
  EXPECT_EQ(tryWeb(key, urls[0]).status, 200);
  EXPECT_NE(pairCode(), code);
}

TEST_F(OwnPortTest, ASavedWebKeyCannotCallOrvaneEither) {
  const std::string key = pairTablet();
  const std::string code = pairCode();
  Deck d = store().deckCopy();
  Key& first = d.profiles[0].pages[0].keys[0];
  first.action = Action{};
  first.action->kind = "web";
  first.action->method = "POST";
  first.action->url = "http://localhost:" + std::to_string(port) + "/api/devices/remove";
  first.action->text = R"({"id":")" + key.substr(0, 8) + R"("})";
  store().update([&](Store::Locked& s) { s.deck = d; });

  boost::json::object press{{"p", d.profiles[0].id}, {"g", 0}, {"k", first.id}};
  Answer a = tablet("POST", "/api/press", key, json::compact(boost::json::value(press)));
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(member(a, "error"), "web keys cannot call Orvane itself");
  EXPECT_EQ(pairCode(), code);
  EXPECT_EQ(store().settingsCopy().devices.size(), 1u) << "the tablet stays paired";
}

}  // namespace
}  // namespace orv::test
