#pragma once
// The real server in this test program: a free port, a fresh data folder and
// the recording fake platform for every test.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/http_client.hpp"
#include "app/app.hpp"
#include "fakes/test_clock.hpp"
#include "platform/fake/fake_platform.hpp"
#include "server/routes.hpp"
#include "server/server.hpp"

namespace orv::test {

// Small pages standing in for the web folder.
const WebFiles& testPages();

// The answer's body as a JSON object (empty when it is not one).
boost::json::object jsonOf(const Answer& a);
// A text member of the answer's JSON object ("" when absent or not text).
std::string member(const Answer& a, const std::string& name);

// The first of twenty free ports in a row, for a whole program started by a
// test: none of its ports is taken, so it starts on the one given.
int freePortRange();
// This process's environment with ORV_DATA naming the folder, for a program a test starts.
std::vector<std::string> programEnvironment(const std::filesystem::path& dataFolder);

// A Host that is not this computer: the request acts as a tablet on the network.
inline constexpr const char* kTabletHost = "192.168.1.20";

// The program's services on a fresh data folder, the recording fake platform
// and the real server on a free port, for every test. The Shortcuts tool is
// looked up as "shortcuts" in the data folder: absent, as on a computer that
// is no Mac, until a test writes it.
class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The fake platform the test runs on.
  FakePlatform& fake() { return platform_; }
  Store& store() { return app->store(); }
  // Lets a test add routes of its own before the server starts.
  virtual void addRoutes(Routes&) {}
  virtual ServerOptions options() { return {}; }

  // A request from this computer (Host 127.0.0.1:port).
  Answer local(const std::string& method, const std::string& target, const std::string& body = "",
               Headers headers = {});
  // A request from a tablet, with the device key when one is given.
  Answer tablet(const std::string& method, const std::string& target, const std::string& key = "",
                const std::string& body = "", Headers headers = {});
  // Pairs a tablet through the QR code and gives its device key.
  std::string pairTablet(const std::string& name = "Tab");
  // A file of the data folder.
  std::string dataFile(const std::string& name) const;

  std::filesystem::path dir;
  TestClock clock;

 private:
  FakePlatform platform_;
  Log log_{clock};

 protected:
  std::unique_ptr<App> app;
  std::unique_ptr<HttpServer> server;
  int port = 0;
};

}  // namespace orv::test
