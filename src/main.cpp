// Orvane: touch keys for this computer on a tablet or phone.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "core/version.hpp"
#include "os/descriptors.hpp"
#include "shell/command_line.hpp"
#include "platform/memory.hpp"
#include "shell/menu.hpp"

namespace {

using namespace orv;

// Ends the process at the deadline unless destroyed before: the last word on
// quitting, when a handler still waits for the user (a chooser on screen).
class QuitDeadline {
 public:
  explicit QuitDeadline(std::chrono::seconds limit)
      : thread_([limit](std::stop_token stop) {
          if (waitFor(stop, limit)) std::_Exit(0);
        }) {}

 private:
  std::jthread thread_;
};

int couldNotStart(const std::string& why) {
  std::fprintf(stderr, "Orvane could not start: %s\n", why.c_str());
  return 1;
}

int run(bool background) {
  std::error_code ec;
  const std::filesystem::path startFolder = std::filesystem::current_path(ec);
  std::unique_ptr<Platform> platform = makePlatform();
  SystemClock clock;
  Log log(clock);

  auto folder = findDataFolder(platform->userConfigDir());
  if (!folder) return couldNotStart(folder.error());
  // Before loading: a first start asks the platform for the starter's apps.
  platform->useDataFolder(folder->string());
  auto app = std::make_unique<App>(AppSetup{*platform, clock, log, *folder, startFolder});
  if (auto loaded = app->load(); !loaded) return couldNotStart(loaded.error());
  if (!log.open(*folder / "helper.log")) log.write("could not open helper.log: the log goes to standard error");

  // Every tablet's connection takes a descriptor: take all the system allows.
  if (auto raised = os::raiseDescriptorLimit(); !raised) log.write(raised.error());

  auto listener = claimPort(app->store(), app->http(), log);
  if (!listener) {
    log.write("already running or no free port:", listener.error());
    const std::int64_t port = app->store().read([](const Store::Contents& c) { return c.settings.port; });
    openInBrowser(*platform, log, "http://127.0.0.1:" + std::to_string(port) + "/setup");
    return 0;
  }
  if (auto started = app->start(*listener); !started) log.write("serving ended:", started.error());

  log.write("Orvane", kVersion, "on port", listener->port);
  if (!background) app->openSetupPageSoon(listener->port);
  app->runMenu(listener->port);

  // Quit: everything stops in order, within a few seconds at most.
  const QuitDeadline deadline(std::chrono::seconds(3));
  app.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer or a child process that goes away while we write to it must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  returnLargeBlocksAtOnce();  // a layout save of many megabytes leaves nothing behind
  // Help, the version and a refused argument are answered before anything starts.
  const CommandLine line = readCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.ask) {
    case CommandLine::Ask::help:
      std::fputs(usageText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Ask::version:
      std::printf("orvane %s\n", kVersion);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Ask::refuse:
      std::fprintf(stderr, "%s\n%s", refusalLine(line.refused).c_str(), usageText().c_str());
      return 2;
    case CommandLine::Ask::run:
      break;
  }
  return run(line.background);
}
