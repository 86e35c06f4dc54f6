#pragma once
// The real server in this test program: a free port, a fresh data folder and
// the recording fake platform for every test.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "api/http_client.hpp"
#include "platform/fake/fake_platform.hpp"
#include "server/routes.hpp"
#include "server/server.hpp"

namespace orv::test {

// The fake platform every API test runs on.
FakePlatform& fake();

// Small pages standing in for the web folder.
const WebFiles& testPages();

// The answer's body as a JSON object (empty when it is not one).
boost::json::object jsonOf(const Answer& a);
// A text member of the answer's JSON object ("" when absent or not text).
std::string member(const Answer& a, const std::string& name);

// A Host that is not this computer: the request acts as a tablet on the network.
inline constexpr const char* kTabletHost = "192.168.1.20";

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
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
  std::shared_ptr<HttpServer> server;
  int port = 0;
};

}  // namespace orv::test
