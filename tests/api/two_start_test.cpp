// The whole program: a second start finds the first through its setup page,
// shows that page and ends without serving.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "api/http_client.hpp"
#include "api/testbed_process.hpp"
#include "unit/test_support.hpp"
#include "os/process.hpp"
#include "os/files.hpp"
#include "os/sockets.hpp"
#include "server/web_files.hpp"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// Both starts use one data folder, so they read the same port and write to the same files.
class TwoStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = freePortRange();
    // Written before any start, since the program takes its port from here.
    std::ofstream(dir / "settings.json") << "{\"port\": " << port << "}";
  }
  void TearDown() override {
    // Ends the program while its folder still exists; members are destroyed only after this.
    first.kill();
  }
  std::string file(const std::string& name) { return os::readFile(dir / name).value_or(""); }

  TempDir folder;
  // Initialised from folder, so it must stay declared after it.
  fs::path dir = folder.path();
  int port = 0;
  TestbedProcess first;
};

TEST_F(TwoStartTest, SecondStartShowsTheFirstAndEnds) {
  if (!webFiles().count("setup.html")) GTEST_SKIP() << "web/ has no setup page yet";

  ASSERT_TRUE(first.start(dir));
  ASSERT_TRUE(first.waitUntilServing(port, "/setup", std::chrono::seconds(30)))
      << "the first start does not serve its setup page";

  const std::string data = "ORV_DATA=" + dir.string();
  os::ProcessSpec second{.program = ORV_TESTBED, .args = {"--background"}, .extraEnv = {data}};
  // A second start that went on serving would run into this limit and show up as timedOut.
  second.limit = std::chrono::seconds(60);
  os::ProcessResult r = os::runProcess(second);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.errText;

  const std::string log = file("helper.log");
  // The log tells why the second start ended, which the exit code 0 does not.
  EXPECT_NE(log.find("already running or no free port: already running"), std::string::npos) << log;
  std::size_t starts = 0;
  // Counts the line that a serving start writes; the search resumes one character after each
  // match. Two would mean that the second start served too.
  for (auto at = log.find("Orvane 1.0.2 on port"); at != std::string::npos; at = log.find("Orvane 1.0.2 on port", at + 1))
    ++starts;
  EXPECT_EQ(starts, 1u) << log;
  // The fake platform records its calls in this file, so opening the page can be checked without a
  // browser.
  EXPECT_NE(file("platform-calls.jsonl").find("http://127.0.0.1:" + std::to_string(port) + "/setup"), std::string::npos);

  // Nothing was bound: the next port is still free.
  auto next = os::listenTCP(port + 1);
  EXPECT_TRUE(next) << next.error();
  if (next) os::closeSocket(*next);
}

}  // namespace
}  // namespace orv::test
