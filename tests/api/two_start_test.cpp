// The whole program: a second start finds the first through its setup page,
// shows that page and ends without serving.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "api/api_fixture.hpp"
#include "os/process.hpp"
#include "os/files.hpp"
#include "os/sockets.hpp"
#include "server/web_files.hpp"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

class TwoStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "orv-two-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    port = freePortRange();
    std::ofstream(dir / "settings.json") << "{\"port\": " << port << "}";
  }
  void TearDown() override {
    if (first > 0) {
      ::kill(first, SIGKILL);
      ::waitpid(first, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string file(const std::string& name) { return os::readFile(dir / name).value_or(""); }

  fs::path dir;
  int port = 0;
  pid_t first = -1;
};

TEST_F(TwoStartTest, SecondStartShowsTheFirstAndEnds) {
  if (!webFiles().count("setup.html")) GTEST_SKIP() << "web/ has no setup page yet";

  const std::string data = "ORV_DATA=" + dir.string();
  std::vector<std::string> env = programEnvironment(dir);
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::string program = ORV_TESTBED, flag = "--background";
  char* argv[] = {program.data(), flag.data(), nullptr};
  ASSERT_EQ(::posix_spawn(&first, program.c_str(), nullptr, nullptr, argv, cenv.data()), 0);

  int status = 0;
  for (int i = 0; i < 600 && status != 200; ++i) {
    try {
      status = request(port, "GET", "/setup").status;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ASSERT_EQ(status, 200) << "the first start does not serve its setup page";

  os::ProcessSpec second{.program = ORV_TESTBED, .args = {"--background"}, .extraEnv = {data}};
  second.limit = std::chrono::seconds(60);
  os::ProcessResult r = os::runProcess(second);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.errText;

  const std::string log = file("helper.log");
  EXPECT_NE(log.find("already running or no free port: already running"), std::string::npos) << log;
  std::size_t starts = 0;
  for (auto at = log.find("Orvane 1.0.2 on port"); at != std::string::npos; at = log.find("Orvane 1.0.2 on port", at + 1))
    ++starts;
  EXPECT_EQ(starts, 1u) << log;
  EXPECT_NE(file("platform-calls.jsonl").find("http://127.0.0.1:" + std::to_string(port) + "/setup"), std::string::npos);

  // Nothing was bound: the next port is still free.
  auto next = os::listenTCP(port + 1);
  EXPECT_TRUE(next) << next.error();
  if (next) os::closeSocket(*next);
}

}  // namespace
}  // namespace orv::test
