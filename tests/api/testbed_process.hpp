#pragma once
// orvane-testbed as a process of its own on a data folder, for tests of the
// whole program (second starts, kills at random moments).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace orv::test {

// The first of twenty free ports in a row, so a start never moves elsewhere.
int freePortRange();
// This process's environment with ORV_DATA naming the folder, for a program a test starts.
std::vector<std::string> programEnvironment(const std::filesystem::path& dataFolder);

class TestbedProcess {
 public:
  TestbedProcess() = default;
  ~TestbedProcess() { kill(); }
  TestbedProcess(const TestbedProcess&) = delete;
  TestbedProcess& operator=(const TestbedProcess&) = delete;

  // Starts the program with ORV_DATA set to the data folder; false when it cannot be started.
  bool start(const std::filesystem::path& dataFolder, const std::vector<std::string>& args = {"--background"});
  // Waits until the program answers 200 to a GET of the path from this computer.
  bool waitUntilServing(int port, const std::string& path, std::chrono::milliseconds limit);
  // Ends the program at once (SIGKILL) and waits for it; nothing when it does not run.
  void kill();

 private:
  pid_t pid_ = -1;
};

}  // namespace orv::test
