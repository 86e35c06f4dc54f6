#include "api/api_fixture.hpp"

#include <cstdlib>
#include <mutex>

#include <unistd.h>

#include "actions/shortcuts.hpp"
#include "core/store.hpp"
#include "live/switches.hpp"
#include "platform/system.hpp"

namespace orv::test {

FakePlatform& fake() {
  static FakePlatform* p = [] {
    auto owned = std::make_unique<FakePlatform>();
    FakePlatform* raw = owned.get();
    setPlatform(std::move(owned));
    return raw;
  }();
  return *p;
}

const WebFiles& testPages() {
  static const WebFiles pages = {
      {"index.html", "<!doctype html><title>deck</title>"},
      {"setup.html", "<!doctype html><title>setup</title>"},
      {"edit.html", "<!doctype html><title>edit</title>"},
      {"deck.js", "var deck = 1;"},
      {"style.css", "body{}"},
      {"manifest.webmanifest", "{}"},
      {"icon-256.png", "\x89PNG"},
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
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  dir = tmpl;
  ::setenv("ORV_DATA", dir.c_str(), 1);
  FakePlatform& f = fake();  // fresh answers for every test
  f.front = {};
  f.battery = -1;
  f.cpu = 0;
  f.apps.clear();
  f.defaults.clear();
  f.allowInput = true;
  f.clipboard.clear();
  f.chosen.reset();
  f.icon.clear();
  f.loginDir.clear();
  f.clearCalls();
  f.useDataFolder(dir.string());
  ASSERT_FALSE(loadAll());
  swResetForTest();
  setShortcutsTool((dir / "no-shortcuts-tool").string());  // as on a computer without Shortcuts

  auto sock = sys::listenTCP(0);
  ASSERT_FALSE(sock.err) << *sock.err;
  Routes routes = newMux(testPages());
  addRoutes(routes);
  auto started = HttpServer::start(sock.value, std::move(routes), options());
  ASSERT_FALSE(started.err) << *started.err;
  server = started.value;
  port = server->port();
}

void ApiTest::TearDown() {
  if (server) server->stop();
  server.reset();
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
  std::string code;
  {
    std::lock_guard lock(state().mu);
    code = state().settings.PairCode;
  }
  boost::json::object body{{"code", code}, {"name", name}};
  Answer a = tablet("POST", "/api/pair", "", json::compact(boost::json::value(body)));
  EXPECT_EQ(a.status, 200) << a.body;
  return member(a, "key");
}

std::string ApiTest::dataFile(const std::string& name) const { return sys::readFile(dir / name).value_or(""); }

}  // namespace orv::test
