/*
 * Runs the real server around a new App for each test and takes both down afterwards. SetUp goes
 * from data folder to App to listening socket to server, each step using the one before, and keeps
 * the port the requests are sent to. local and tablet share one request call and differ in their
 * headers, while pairTablet gives the key that tablet sends along. Answers are read through jsonOf
 * and member, which turn unusable bodies into empty values instead of throwing.
 */
#include "api/api_fixture.hpp"

#include <cstdlib>

#include <unistd.h>

#include "os/files.hpp"
#include "os/sockets.hpp"

namespace orv::test {

const WebFiles& testPages() {
  static const WebFiles pages = {
      {"index.html", "<!doctype html><title>deck</title>"},
      {"setup.html", "<!doctype html><title>setup</title>"},
      {"edit.html", "<!doctype html><title>edit</title>"},
      {"deck.js", "var deck = 1;"},
      {"style.css", "body{}"},
      {"manifest.webmanifest", "{}"},
      {"icon-256.png", "\x89PNG"},
      {"awake.mp4", "ftypisom"},
  };
  return pages;
}

boost::json::object jsonOf(const Answer& a) {
  auto v = json::parse(a.body);
  if (!v || !v->is_object()) return {};
  return v->as_object();
}

std::string member(const Answer& a, const std::string& name) {
  auto o = jsonOf(a);
  auto it = o.find(name);
  if (it == o.end() || !it->value().is_string()) return "";
  return std::string(it->value().get_string());
}

void ApiTest::SetUp() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orv-api-XXXXXX").string();
  // mkdtemp replaces the X's in place, so tmpl holds the real folder name only after this call.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  dir = tmpl;
  platform_.useDataFolder(dir.string());
  app = std::make_unique<App>(AppSetup{platform_, clock, log_, dir, dir, {(dir / "shortcuts").string()}});
  ASSERT_TRUE(app->load());

  // Port 0 lets the system pick a free port, so the number is first known from server->port().
  auto sock = os::listenTCP(0);
  ASSERT_TRUE(sock) << sock.error();
  Routes routes = app->routes(testPages());
  addRoutes(routes);
  auto started = HttpServer::start(*sock, std::move(routes), log_, options());
  ASSERT_TRUE(started) << started.error();
  server = std::move(*started);
  port = server->port();
  app->refuseOwnPort(port);  // as the program does once it serves
}

void ApiTest::TearDown() {
  // The routes came from the app, so the server must be gone before the app is destroyed.
  server.reset();  // stops serving and waits for the handlers
  app.reset();
  // With an error code, a failed removal does not throw out of the teardown.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

Answer ApiTest::local(const std::string& method, const std::string& target, const std::string& body,
                      Headers headers) {
  return request(port, method, target, body, headers);
}

Answer ApiTest::tablet(const std::string& method, const std::string& target, const std::string& key,
                       const std::string& body, Headers headers) {
  headers.emplace_back("Host", std::string(kTabletHost) + ":" + std::to_string(port));
  if (!key.empty()) headers.emplace_back("X-ORV-Key", key);
  return request(port, method, target, body, headers);
}

std::string ApiTest::pairTablet(const std::string& name) {
  const std::string code = store().settingsCopy().pairCode;
  boost::json::object body{{"code", code}, {"name", name}};
  Answer a = tablet("POST", "/api/pair", "", json::compact(boost::json::value(body)));
  EXPECT_EQ(a.status, 200) << a.body;
  return member(a, "key");
}

std::string ApiTest::dataFile(const std::string& name) const { return os::readFile(dir / name).value_or(""); }

}  // namespace orv::test
