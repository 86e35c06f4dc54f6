#pragma once
// The application object: the program's state and services, built once by
// main (and by the tests that need all of them), and its background threads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

#include "actions/apps.hpp"
#include "actions/keys.hpp"
#include "actions/runner.hpp"
#include "actions/shortcuts.hpp"
#include "actions/stats.hpp"
#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/store.hpp"
#include "core/tasks.hpp"
#include "live/refresh.hpp"
#include "live/switch_keys.hpp"
#include "live/switches.hpp"
#include "net/http_client.hpp"
#include "platform/platform.hpp"
#include "server/routes.hpp"
#include "server/server.hpp"
#include "shell/listen.hpp"
#include "shell/login_item.hpp"
#include "smarthome/ha.hpp"
#include "smarthome/hue.hpp"

namespace orv {

// What differs between the program and a test: the platform, the clock, the
// log, the data folder and the tools looked up on the computer.
struct AppSetup {
  Platform& platform;
  const Clock& clock;
  Log& log;
  std::filesystem::path dataFolder;
  std::filesystem::path startFolder;  // the working folder the process started in
  ShortcutsTool shortcutsTool{};
};

class App {
 public:
  explicit App(const AppSetup& setup);
  // Stops the background threads and the server, and waits for them.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Loads the data folder's settings and layout (creating what is missing; a
  // first start's layout takes this system's apps).
  Result<> load();

  // Every route, with the pages given (normally those compiled into the program).
  Routes routes(const WebFiles& pages);

  // Serves on the listener and starts the background loops (processor load,
  // live refresh); prepares input first.
  Result<> start(const Listener& listener);

  // Tells the platform, once the log is open, where its notes on input go
  // and where the desktop's consent token is kept (in the settings).
  void prepareInput();

  // Keeps every outgoing request off the port the program serves on, on any
  // address of this computer (start does it for the listener's port).
  void refuseOwnPort(std::int64_t port) { http_.refuseOwnPort(static_cast<int>(port)); }

  // Opens the setup page in the browser in a moment (not awaited).
  void openSetupPageSoon(std::int64_t port);

  // Runs the menu on this thread until Quit.
  void runMenu(std::int64_t port);

  // The services, for main and for tests.
  Platform& platform() { return platform_; }
  Log& log() { return log_; }
  const HttpClient& http() const { return http_; }
  Store& store() { return store_; }
  SwitchTable& switches() { return switches_; }
  Keyboard& keyboard() { return keyboard_; }
  Apps& apps() { return apps_; }
  Shortcuts& shortcuts() { return shortcuts_; }
  Stats& stats() { return stats_; }
  const HomeAssistant& homeAssistant() const { return homeAssistant_; }
  const HueBridge& hue() const { return hue_; }
  ActionRunner& runner() { return runner_; }
  SwitchKeys& switchKeys() { return switchKeys_; }
  LiveRefresh& liveRefresh() { return liveRefresh_; }
  LoginItem& loginItem() { return loginItem_; }

 private:
  // Points the login item at this program when the one it names is gone.
  void followLoginItem();
  ApiServices services();

  // The desktop's consent token, kept in the settings.
  class StoredConsentToken final : public ConsentTokenStore {
   public:
    StoredConsentToken(Store& store, Log& log) : store_(store), log_(log) {}
    std::string consentToken() override;
    void keepConsentToken(const std::string& token) override;

   private:
    Store& store_;
    Log& log_;
  };

  Platform& platform_;
  const Clock& clock_;
  Log& log_;
  HttpClient http_;
  Store store_;
  StoredConsentToken consentToken_{store_, log_};
  SwitchTable switches_;
  Keyboard keyboard_;
  Apps apps_;
  Shortcuts shortcuts_;
  Stats stats_;
  HomeAssistant homeAssistant_;
  HueBridge hue_;
  ActionRunner runner_;
  SwitchKeys switchKeys_;
  LiveRefresh liveRefresh_;
  LoginItem loginItem_;
  std::unique_ptr<HttpServer> server_;
  // Last: they end before the services they use.
  std::jthread cpuSampler_;
  std::jthread liveLoop_;
  TaskGroup tasks_;
};

}  // namespace orv
