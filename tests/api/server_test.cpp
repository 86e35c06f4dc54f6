// The server itself: guards of the route table, static pages, keep-alive,
// body limits, foreign pages and handlers that take their time.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "api/api_fixture.hpp"
#include "core/store.hpp"
#include "fakes/fake_http.hpp"

namespace orv::test {
namespace {

using ServerTest = ApiTest;

// The tests compare refusal bodies whole, so spacing and the trailing newline count as much as the
// wording.
const std::string kNotPaired = "{\"error\":\"not paired\"}\n";
const std::string kOnlyHere = "{\"error\":\"only on this computer\"}\n";

// Routes anyone may use; every other route of the table is guarded.
const std::set<std::string> kOpenRoutes = {"/api/pair"};

// Every route of the real table: strangers are refused as its guard says,
// owners get in. Handlers run for real with empty requests; the Hue discovery
// service is a dead local address, so nothing leaves this computer.
TEST_F(ServerTest, EveryGuardRefusesStrangersAndLetsOwnersIn) {
  // Has to be in the settings before the loop, because the loop runs the handlers behind the
  // guards too.
  store().update([](Store::Locked& s) { s.settings.hueDiscovery = fake::deadAddress(); });
  const std::string key = pairTablet();
  ASSERT_FALSE(key.empty());
  // Only paths, guards and methods are read from this table; the requests themselves go to the
  // fixture's running server.
  const Routes routes = app->routes(testPages());
  // With an empty table the loop would check nothing and the test would still pass.
  ASSERT_FALSE(routes.table().empty());
  for (const auto& [path, route] : routes.table()) {
    SCOPED_TRACE(path);
    if (route.guard == Guard::open) {
      // An open route is checked only for being listed, then skipped. A new route with Guard::open
      // therefore fails here until its path is added to kOpenRoutes.
      EXPECT_TRUE(kOpenRoutes.count(path)) << "a route open to anyone";
      continue;
    }
    // A route that takes any method is tried with GET and no body; one tied to a method is sent a
    // POST with an empty JSON object.
    const bool post = route.method != Method::any;
    const std::string method = post ? "POST" : "GET", body = post ? "{}" : "";
    Answer stranger = tablet(method, path, "", body);
    // This guard refuses in plain text where the others answer in JSON, so its answer is checked
    // apart.
    if (route.guard == Guard::pairedText) {
      EXPECT_EQ(stranger.status, 401);
      EXPECT_EQ(stranger.body, "not paired\n");
      EXPECT_EQ(stranger.header("content-type"), "text/plain; charset=utf-8");
    } else {
      // The status tells the two refusals apart: 401 can be cured by pairing, 403 cannot, since
      // the route answers on this computer alone.
      const bool local = route.guard == Guard::local;
      EXPECT_EQ(stranger.status, local ? 403 : 401);
      EXPECT_EQ(stranger.body, local ? kOnlyHere : kNotPaired);
      EXPECT_EQ(stranger.header("content-type"), "application/json; charset=utf-8");
      EXPECT_EQ(stranger.header("cache-control"), "no-store");
    }
    Answer paired = tablet(method, path, key, body);
    // A valid key changes nothing at a local route. Elsewhere only 401 is ruled out, because the
    // handler may still answer an empty request with an error of its own.
    if (route.guard == Guard::local) {
      EXPECT_EQ(paired.status, 403);
      EXPECT_EQ(paired.body, kOnlyHere);
    } else {
      EXPECT_NE(paired.status, 401);
    }
    // Sent without a key: from this computer neither guard may refuse, whatever the handler then
    // makes of the empty request.
    Answer here = local(method, path, body);
    EXPECT_NE(here.status, 401);
    EXPECT_NE(here.status, 403);
  }
}

TEST_F(ServerTest, ThisComputerIsALoopbackPeerNamingALocalHost) {
  struct Case {
    std::string host;
    bool local;
  };
  const std::string p = ":" + std::to_string(port);
  const Case cases[] = {
      {"127.0.0.1" + p, true},  {"localhost" + p, true},    {"localhost", true},
      {"[::1]" + p, true},      {"LOCALHOST" + p, false},   {"127.0.0.1.example.com" + p, false},
      {"192.168.1.20" + p, false}, {p, false},               {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    Answer a = local("GET", "/api/setup", "", {{"Host", c.host}});
    EXPECT_EQ(a.status, c.local ? 200 : 403);
  }
}

TEST_F(ServerTest, StaticPages) {
  Answer index = local("GET", "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, std::string(testPages().at("index.html")));
  EXPECT_EQ(index.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(index.header("cache-control"), "no-cache");

  // The start page is served under "/" alone; its file name only leads there, which is why the
  // entity tag test maps index.html to "/".
  Answer moved = local("GET", "/index.html");
  EXPECT_EQ(moved.status, 301);
  EXPECT_EQ(moved.header("location"), "/");

  struct Type {
    const char* path;
    const char* type;
  };
  for (const auto& t : {Type{"/style.css", "text/css; charset=utf-8"}, Type{"/deck.js", "text/javascript; charset=utf-8"},
                        Type{"/manifest.webmanifest", "application/manifest+json"}, Type{"/icon-256.png", "image/png"},
                        Type{"/awake.mp4", "video/mp4"}}) {
    // No key is passed, so these files have to open for a tablet that is not paired.
    Answer a = tablet("GET", t.path);
    EXPECT_EQ(a.status, 200) << t.path;
    EXPECT_EQ(a.header("content-type"), t.type) << t.path;
  }

  // Near misses of real paths: a trailing slash after /api/deck, a page's name below a folder, and
  // "%2e%2e", which decodes to ".." and must not lead to the settings file. Unknown API paths get
  // the same plain text as unknown pages, not JSON.
  for (const char* missing : {"/nothing.html", "/api/deck/", "/api/unknown", "/sub/index.html", "/%2e%2e/settings.json"}) {
    Answer a = tablet("GET", missing);
    EXPECT_EQ(a.status, 404) << missing;
    EXPECT_EQ(a.body, "404 page not found\n") << missing;
    EXPECT_EQ(a.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(a.header("cache-control"), "no-cache");
  }

  // HEAD states the length of the body that GET would send.
  Answer head = local("HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), std::to_string(testPages().at("index.html").size()));
}

TEST_F(ServerTest, UnchangedPagesAnswer304ToTheirEntityTag) {
  Answer index = tablet("GET", "/");
  const std::string tag = index.header("etag");
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(tag.front(), '"');  // strong: no "W/"
  EXPECT_EQ(tag.back(), '"');
  // The tag depends on the page and not on who asks: a tablet and this computer get the same one.
  EXPECT_EQ(local("GET", "/").header("etag"), tag);

  // Every file has its own tag.
  std::set<std::string> tags;
  for (const auto& [name, bytes] : testPages()) {
    // These two pages are refused to a tablet and so have no tag to collect.
    if (name == "setup.html" || name == "edit.html") continue;
    tags.insert(tablet("GET", "/" + std::string(name == "index.html" ? "" : name)).header("etag"));
  }
  // The set drops duplicates, so the count matches only if no two files share a tag; the 2 stands
  // for the pages skipped above.
  EXPECT_EQ(tags.size(), testPages().size() - 2);

  struct Case {
    std::string ifNoneMatch;
    bool unchanged;
  };
  // A "W/" prefix is ignored in the comparison, and the header is searched as a list. The comma
  // inside "a,b" belongs to that tag and must not split it, or the list would be misread. A tag
  // without its closing quote is no match, and an empty header counts as no condition.
  const Case cases[] = {
      {tag, true},
      {"W/" + tag, true},
      {"\"other\", " + tag, true},
      {"\"a,b\" ,W/" + tag, true},
      {"*", true},
      {"\"other\"", false},
      {tag.substr(0, tag.size() - 1), false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ifNoneMatch);
    Answer a = tablet("GET", "/", "", "", {{"If-None-Match", c.ifNoneMatch}});
    EXPECT_EQ(a.status, c.unchanged ? 304 : 200);
    EXPECT_EQ(a.body, c.unchanged ? "" : std::string(testPages().at("index.html")));
    // The 304 repeats the tag and the caching rule, just as the full answer states them.
    EXPECT_EQ(a.header("etag"), tag);
    EXPECT_EQ(a.header("cache-control"), "no-cache");
  }

  // The setup page too, but only here; refused pages and missing files carry no tag.
  const Headers here = {{"Host", "localhost:" + std::to_string(port)}};
  const std::string setupTag = local("GET", "/setup", "", here).header("etag");
  Headers again = here;
  again.push_back({"If-None-Match", setupTag});
  EXPECT_EQ(local("GET", "/setup", "", again).status, 304);
  // The guard comes before the tag: even the right tag gets a tablet 403 and not 304, which would
  // confirm the page's content.
  Answer away = tablet("GET", "/setup", "", "", {{"If-None-Match", setupTag}});
  EXPECT_EQ(away.status, 403);
  EXPECT_EQ(away.header("etag"), "");
  // "*" matches whatever exists, so a 404 shows that the file is looked up before the condition
  // counts.
  Answer missing = tablet("GET", "/nothing.html", "", "", {{"If-None-Match", "*"}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.header("etag"), "");
  // The inner GET runs first and supplies the tag; HEAD then honours the condition as GET does.
  Answer head = tablet("HEAD", "/style.css", "", "", {{"If-None-Match", tablet("GET", "/style.css").header("etag")}});
  EXPECT_EQ(head.status, 304);
}

// The icon is served directly under the second path, not by a redirect, with the same bytes, type
// and tag.
TEST_F(ServerTest, TheIconStandsInForTheFavicon) {
  Answer a = tablet("GET", "/favicon.ico");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, std::string(testPages().at("icon-256.png")));
  EXPECT_EQ(a.header("content-type"), "image/png");
  EXPECT_EQ(a.header("cache-control"), "no-cache");
  EXPECT_EQ(a.header("etag"), tablet("GET", "/icon-256.png").header("etag"));
}

TEST_F(ServerTest, SetupAndEditorPagesOpenOnlyHere) {
  for (const char* page : {"/setup", "/edit"}) {
    SCOPED_TRACE(page);
    Answer here = local("GET", page, "", {{"Host", "localhost:" + std::to_string(port)}});
    EXPECT_EQ(here.status, 200);
    // Adding 1 skips the leading slash: "/setup" becomes "setup" and then "setup.html".
    EXPECT_EQ(here.body, std::string(testPages().at(std::string(page + 1) + ".html")));
    EXPECT_EQ(here.header("cache-control"), "no-cache");

    // The tablet is paired here, so the 403 shows that a key does not open these pages either.
    Answer away = tablet("GET", page, pairTablet());
    EXPECT_EQ(away.status, 403);
    EXPECT_EQ(away.body, "Open this on the computer running Orvane.\n");
    EXPECT_EQ(away.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(away.header("cache-control"), "");
  }
}

TEST_F(ServerTest, PagesOfOtherSitesCannotActHere) {
  const std::string p = std::to_string(port);
  const std::string own = "http://127.0.0.1:" + p;
  const std::string before = store().settingsCopy().pairCode;
  struct Case {
    Headers headers;
    bool refused;
  };
  const Case cases[] = {
      {{{"Origin", "http://evil.example"}}, true},
      {{{"Origin", "null"}}, true},
      {{{"Origin", "http://127.0.0.1:9"}}, true},
      // Origins that only begin or end like one of ours.
      {{{"Origin", "http://localhost.evil.example:" + p}}, true},
      {{{"Origin", "http://127.0.0.1:" + p + ".evil.example"}}, true},
      {{{"Origin", "http://127.0.0.1:" + p + "0"}}, true},
      {{{"Origin", "http://[::1]:" + p + "@evil.example"}}, true},
      {{{"Origin", "http://evil.example/http://localhost:" + p}}, true},
      {{{"Origin", "https://localhost:" + p}}, true},
      {{{"Sec-Fetch-Site", "cross-site"}}, true},
      {{{"Sec-Fetch-Site", "same-site"}}, true},
      {{{"Origin", own}, {"Sec-Fetch-Site", "same-origin"}}, false},
      {{{"Origin", "http://localhost:" + p}}, false},
      {{{"Origin", "http://[::1]:" + p}}, false},
      {{{"Sec-Fetch-Site", "none"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.front().first + ": " + c.headers.front().second);
    // /api/pair is open to anyone, yet a foreign page must not use it either.
    for (const char* path : {"/api/paircode/new", "/api/deck", "/api/pair"}) {
      Answer a = local("POST", path, "{}", c.headers);
      if (c.refused) {
        EXPECT_EQ(a.status, 403) << path;
        EXPECT_EQ(a.body, kOnlyHere) << path;
      } else {
        // An allowed request may still fail on its empty object, so only the refusal's own body is
        // ruled out.
        EXPECT_NE(a.body, kOnlyHere) << path;
      }
    }
  }
  EXPECT_NE(store().settingsCopy().pairCode, before);  // changed only by the allowed requests
}

// The same header gets a POST refused in the test above; a plain GET of a page goes through, so a
// link from elsewhere still works.
TEST_F(ServerTest, ForeignPagesStillOpenTheSetupPage) {
  Answer a = local("GET", "/setup", "", {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_EQ(a.status, 200);
}

TEST_F(ServerTest, KeepsConnectionsAlive) {
  Connection c(port);
  for (int i = 0; i < 3; ++i) {
    Answer a = c.request("GET", "/api/deck");
    EXPECT_EQ(a.status, 200);
  }
  Answer last = c.request("GET", "/", "", {{"Connection", "close"}});
  EXPECT_EQ(last.status, 200);
  EXPECT_TRUE(c.closedByServer(10));
}

TEST_F(ServerTest, MalformedRequestsGetBadRequest) {
  Connection c(port);
  c.sendRaw("GARBAGE\r\n\r\n");
  Answer a = c.readAnswer();
  EXPECT_EQ(a.status, 400);
  // After a line that cannot be parsed there is no telling where the next request would begin, so
  // the connection has to end.
  EXPECT_TRUE(c.closedByServer(10));
}

TEST_F(ServerTest, GuardRefusesBeforeTheBodyIsSent) {
  // Only the header goes out; the answer must come without the body.
  Connection c(port);
  c.sendRaw("POST /api/deck/save HTTP/1.1\r\nHost: " + std::string(kTabletHost) +
            "\r\nContent-Type: application/json\r\nContent-Length: 50000000\r\n\r\n");
  Answer a = c.readAnswer();
  EXPECT_EQ(a.status, 401);
  EXPECT_EQ(a.body, kNotPaired);
  // The announced body is still outstanding. If the connection stayed open, its bytes would be
  // taken for the next request.
  EXPECT_TRUE(c.closedByServer(10));
}

TEST_F(ServerTest, BodyOverTheRouteLimitIsNotRead) {
  const std::string code = store().settingsCopy().pairCode;
  // The first raw string ends at its own )" and so holds {"code":" with the quote still open; the
  // last one holds the closing quote and brace.
  const std::string pairing = R"({"code":")" + code + R"("})";
  // Spaces after the object leave the JSON valid, so this body differs from the accepted one in
  // size alone: 4097 bytes against 4096.
  const std::string padded = pairing + std::string(4097 - pairing.size(), ' ');
  ASSERT_EQ(padded.size(), 4097u);

  Answer fits = local("POST", "/api/pair", pairing + std::string(4096 - pairing.size(), ' '));
  EXPECT_EQ(fits.status, 200);
  Answer over = local("POST", "/api/pair", padded);
  // A body over the limit gets the answer for an invalid code, not a status of its own such as
  // 413.
  EXPECT_EQ(over.status, 403);
  EXPECT_EQ(member(over, "error"), "This pairing code is not valid any more. Scan the QR code on the computer again.");

  // Chunked: the limit counts the bytes as they arrive.
  Connection c(port);
  std::string chunks = "POST /api/pair HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal: 400 is 1024 bytes. Four chunks make exactly 4096, so the limit is
  // passed only in the fifth, and no Content-Length gives it away beforehand.
  for (int i = 0; i < 5; ++i) chunks += "400\r\n" + std::string(1024, ' ') + "\r\n";
  chunks += "0\r\n\r\n";
  c.sendRaw(chunks);
  Answer chunked = c.readAnswer();
  EXPECT_EQ(chunked.status, 403);
}

TEST_F(ServerTest, RoutesWithoutAStatedLimitTakeAtMost64MiB) {
  Connection c(port);
  // One byte more than 64 * 1024 * 1024 = 67108864.
  c.sendRaw("POST /api/setup HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 67108865\r\n\r\n");
  Answer a = c.readAnswer();  // answered without the body
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(c.closedByServer(10));
}

TEST_F(ServerTest, AnswersExpectContinue) {
  Connection c(port);
  // The 13 is the exact length of the JSON sent below, which goes out only after the interim
  // answer has come.
  c.sendRaw("POST /api/devices/remove HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 13\r\n\r\n");
  Answer cont = c.readAnswer();
  EXPECT_EQ(cont.status, 100);
  c.sendRaw(R"({"id":"none"})");
  Answer a = c.readAnswer();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"ok\":true}\n");
}

// Many requests at once make the handler threads grow in number and shrink
// again; afterwards the server still answers.
TEST_F(ServerTest, BurstsOfRequestsLeaveTheServerAnswering) {
  constexpr int kClients = 48;
  std::atomic<int> answered{0};
  // One end for all clients, fixed before the first thread starts.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      Connection c(port);
      while (std::chrono::steady_clock::now() < end) {
        // A client stops at its first failure; what it has counted until then stays in the total.
        if (c.request("GET", "/api/deck").status != 200) return;
        ++answered;
      }
    });
  }
  for (auto& t : clients) t.join();
  // More answers than clients means that at least one of them was served again after its first
  // request.
  EXPECT_GT(answered, kClients);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(local("GET", "/api/deck").status, 200) << i;
}

// A poll that meets a save in progress waits for it, but holds up nothing
// else meanwhile, and then answers with the saved layout's new stamp.
TEST_F(ServerTest, PollsWaitForASaveInProgressWithoutHoldingUpOthers) {
  const std::string key = pairTablet();
  Connection tabletConnection(port);
  const Headers asTablet = {{"Host", std::string(kTabletHost) + ":" + std::to_string(port)}, {"X-ORV-Key", key}};
  // Opens the connection and proves the key before the save begins, so the later poll can be late
  // only because of the save.
  ASSERT_EQ(tabletConnection.request("GET", "/api/state", "", asTablet).status, 200);

  std::mutex mu;
  std::condition_variable cv;
  bool saving = false, saved = false;
  std::string stamp;
  std::thread saver([&] {
    // The callback runs while update() holds the state lock, and waiting inside it stretches the
    // save until the test sets saved.
    store().update([&](Store::Locked& s) {
      std::unique_lock lock(mu);
      saving = true;
      cv.notify_all();
      cv.wait(lock, [&] { return saved; });
      EXPECT_TRUE(s.saveDeck());
      stamp = s.deck.saved;
    });
  });
  {
    // Without this wait the poll could arrive before the save has the lock and be answered at
    // once.
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return saving; });
  }
  std::atomic<bool> answered{false};
  Answer poll;
  std::thread poller([&] {
    poll = tabletConnection.request("GET", "/api/state", "", asTablet);
    answered = true;
  });
  // These requests can finish only if serving a page neither needs the state lock nor waits for
  // the thread that holds the poll.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(local("GET", "/").status, 200) << i;
  EXPECT_EQ(tablet("GET", "/style.css").status, 200);
  // Not an ASSERT: returning here would skip the joins, and destroying a running std::thread ends
  // the whole program.
  EXPECT_FALSE(answered) << "the poll answered while the save held the state lock";
  {
    // Changed under the mutex, so the saver cannot check the old value and then miss the
    // notification.
    std::lock_guard lock(mu);
    saved = true;
  }
  cv.notify_all();
  saver.join();
  poller.join();
  // poll and stamp are plain variables written by the two threads; the joins above make it valid
  // to read them here.
  EXPECT_EQ(poll.status, 200);
  EXPECT_EQ(member(poll, "saved"), stamp);
}

// Handlers that wait (a long key press, a chooser on screen) hold up nothing else.
class SlowHandlerTest : public ApiTest {
 protected:
  void addRoutes(Routes& r) override {
    // Waiting gives up the mutex, so all handlers can be inside at once. One condition variable
    // serves both directions, the test waiting for started and the handlers for released, hence
    // notify_all.
    r.add({"/test/slow", Guard::open, Method::any, kDefaultBodyLimit, [this](const Request&) {
             std::unique_lock lock(mu);
             ++started;
             cv.notify_all();
             cv.wait(lock, [&] { return released; });
             return okReply();
           }});
  }
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  bool released = false;
};

TEST_F(SlowHandlerTest, ManySlowRequestsAtOnceDoNotDelayOthers) {
  constexpr int kSlow = 24;  // far more than I/O threads or processors
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < kSlow; ++i) {
    clients.emplace_back([&] {
      if (request(port, "POST", "/test/slow", "{}").status == 200) ++answered;
    });
  }
  {
    std::unique_lock lock(mu);
    // No handler returns before released is set, so started reaches 24 only if all of them run at
    // the same time. The server's thread bound must therefore be no lower than kSlow.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return started == kSlow; }));
  }
  // Every slow handler is running at once; polls still get through.
  const std::string key = pairTablet();
  EXPECT_EQ(tablet("GET", "/api/deck", key).status, 200);
  EXPECT_EQ(local("GET", "/").status, 200);
  {
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();
  for (auto& t : clients) t.join();
  // Being held must not cost a request its answer: each client gets its 200 after the release.
  EXPECT_EQ(answered, kSlow);
}

}  // namespace
}  // namespace orv::test
