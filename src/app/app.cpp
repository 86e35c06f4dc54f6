/*
 * Builds the program's services as members of one object, wires them to each other and runs their
 * background work. Starting settles the login item, tidies the store and prepares input before the
 * server takes requests, and launches the two loops last. Shutdown signals the loops, stops the
 * server, and leaves joining the threads to the members' destructors.
 */
#include "app/app.hpp"

#include "server/web_files.hpp"
#include "shell/menu.hpp"

namespace orv {

// Members are built in the order the class declares them, not in the order of this list, so a
// service must stay declared below those it uses while being built.
App::App(const AppSetup& setup)
    : platform_(setup.platform),
      clock_(setup.clock),
      log_(setup.log),
      store_(setup.dataFolder, clock_, log_),
      switches_(setup.dataFolder / "switches.json", log_),
      keyboard_(platform_, log_),
      apps_(platform_, clock_),
      shortcuts_(platform_, clock_, setup.shortcutsTool),
      stats_(platform_, clock_),
      homeAssistant_(http_),
      hue_(http_),
      runner_({keyboard_, apps_, shortcuts_, http_, homeAssistant_, hue_, store_}),
      switchKeys_({switches_, shortcuts_, homeAssistant_, hue_, store_, clock_}),
      liveRefresh_({switches_, shortcuts_, homeAssistant_, hue_, store_, clock_}),
      loginItem_(platform_, setup.startFolder) {}

App::~App() {
  // Both loops are told to stop before either is joined, so they wind down side by side instead of
  // one after the other.
  for (std::jthread* t : {&cpuSampler_, &liveLoop_}) t->request_stop();
  // Null when the server was never started or failed to start.
  if (server_) server_->stop();
}

Result<> App::load() { return store_.load(apps_.starterApps()); }

ApiServices App::services() {
  return {store_, switches_, platform_, clock_, log_, runner_, apps_, stats_, shortcuts_, switchKeys_, liveRefresh_,
          homeAssistant_, hue_, loginItem_};
}

Routes App::routes(const WebFiles& pages) { return makeRoutes(services(), pages); }

std::string App::StoredConsentToken::consentToken() {
  return store_.read([](const Store::Contents& c) { return c.settings.inputToken; });
}

void App::StoredConsentToken::keepConsentToken(const std::string& token) {
  auto kept = store_.update([&](Store::Locked& l) -> Result<> {
    // An unchanged token skips writing the settings again.
    if (l.settings.inputToken == token) return {};
    l.settings.inputToken = token;
    return l.saveSettings();
  });
  if (!kept) log_.write("could not keep the desktop's consent for key presses:", kept.error());
}

void App::prepareInput() { platform_.prepareInput(log_, consentToken_); }

Result<> App::start(const Listener& listener) {
  followLoginItem();  // before serving, so the setup page cannot turn it over meanwhile
  store_.removeLeftovers();  // this is the one instance: no other write is under way
  prepareInput();
  refuseOwnPort(listener.port);  // before the first request can ask for a web action
  auto server = HttpServer::start(listener.socket, routes(webFiles()), log_);
  if (!server) return fail(server.error());
  server_ = std::move(*server);
  // The loops start only once the server runs, so the failure return above leaves no loop behind.
  cpuSampler_ = std::jthread([this](std::stop_token stop) { stats_.runSampler(stop); });
  liveLoop_ = std::jthread([this](std::stop_token stop) { liveRefresh_.runLoop(stop); });
  return {};
}

void App::followLoginItem() {
  auto followed = loginItem_.followRunningProgram();
  if (!followed) {
    log_.write("could not update the login item:", followed.error());
  } else if (!followed->empty()) {
    log_.write("the login item started", *followed, "which is gone: it now starts this program");
  }
}

void App::openSetupPageSoon(std::int64_t port) {
  // The port is captured by value because the task can outlive this call.
  tasks_.start([this, port](std::stop_token stop) {
    if (waitFor(stop, std::chrono::milliseconds(700)))
      openInBrowser(platform_, log_, "http://127.0.0.1:" + std::to_string(port) + "/setup");
  });
}

void App::runMenu(std::int64_t port) {
  Menu menu(platform_, loginItem_, log_, port);
  menu.run();
}

}  // namespace orv
