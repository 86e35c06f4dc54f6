/*
 * Runs the test program as a child process and finds ports for it. A test puts a port from
 * freePortRange into the settings, start spawns the program on that folder, waitUntilServing polls
 * it over HTTP, and kill ends it. pid_ ties these together: start first ends an earlier child, and
 * kill does nothing unless pid_ is above 0.
 */
#include "api/testbed_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <thread>

#include "api/http_client.hpp"
#include "os/sockets.hpp"

extern char** environ;

namespace orv::test {

int freePortRange() {
  // Starting from the process id keeps tests that run side by side apart: id 12345 begins at
  // 32345, then tries 32385.
  for (int p = 20000 + static_cast<int>(::getpid() % 20000);; p += 40) {
    if (p + 20 > 65535) p = 20000;
    bool free = true;
    for (int q = p; q < p + 20 && free; ++q) {
      auto s = os::listenTCP(q);
      free = static_cast<bool>(s);
      // Ports are only tried, not held, so the program can bind them.
      if (s) os::closeSocket(*s);
    }
    if (free) return p;
  }
}

std::vector<std::string> programEnvironment(const std::filesystem::path& dataFolder) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // An inherited ORV_DATA is dropped, leaving one entry for the name.
    if (std::string(*e).rfind("ORV_DATA=", 0) != 0) env.emplace_back(*e);
  }
  env.push_back("ORV_DATA=" + dataFolder.string());
  return env;
}

bool TestbedProcess::start(const std::filesystem::path& dataFolder, const std::vector<std::string>& args) {
  kill();
  std::vector<std::string> env = programEnvironment(dataFolder);
  std::vector<char*> cenv;
  // These pointers reach into env, which must not change until the spawn.
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::string program = ORV_TESTBED;
  std::vector<std::string> words = args;
  std::vector<char*> argv{program.data()};
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return ::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), cenv.data()) == 0;
}

bool TestbedProcess::waitUntilServing(int port, const std::string& path, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    try {
      if (request(port, "GET", path).status == 200) return true;
    } catch (const std::exception&) {
      // not listening yet
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void TestbedProcess::kill() {
  // The guard matters: kill with -1 would signal every process this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace orv::test
