// Orvane: touch keys for this computer on a tablet or phone.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "actions/apps.hpp"
#include "actions/stats.hpp"
#include "core/log.hpp"
#include "core/store.hpp"
#include "core/version.hpp"
#include "live/refresh.hpp"
#include "platform/platform.hpp"
#include "server/routes.hpp"
#include "server/server.hpp"
#include "shell/listen.hpp"
#include "shell/login_item.hpp"
#include "shell/menu.hpp"


int main(int argc, char** argv) {
  using namespace orv;
  bool background = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--background") == 0) background = true;
  }
  noteStartFolder();
  setPlatform(makePlatform());

  if (auto dir = findDataDir(); !dir.err) platform().useDataFolder(dir.value.string());
  if (auto e = loadAll(starterApps())) {
    std::fprintf(stderr, "Orvane could not start: %s\n", e->c_str());
    return 1;
  }
  openLog(dataDir() / "helper.log");

  auto sock = listen();
  if (sock.err) {
    logf("already running or no free port:", *sock.err);
    std::int64_t port;
    {
      std::lock_guard lock(state().mu);
      port = state().settings.Port;
    }
    openInBrowser("http://127.0.0.1:" + std::to_string(port) + "/setup");
    return 0;
  }
  const std::int64_t port = boundPort();
  startStats();
  std::thread(statusLoop).detach();

  auto server = HttpServer::start(sock.value, newMux());
  if (server.err) {
    logf("serving ended:", *server.err);
  } else {
    std::thread([srv = server.value] { logf("serving ended:", srv->wait()); }).detach();
  }

  logf("Orvane", kVersion, "on port", port);
  if (!background) {
    std::thread([port] {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      openInBrowser("http://127.0.0.1:" + std::to_string(port) + "/setup");
    }).detach();
  }
  runMenu(port);
}
