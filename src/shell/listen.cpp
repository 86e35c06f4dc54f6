/*
 * Looks for a running instance on the configured port, then binds the first port it can and
 * records a move.
 */
#include "shell/listen.hpp"

#include "os/sockets.hpp"

namespace orv {

Result<Listener> claimPort(Store& store, const HttpClient& http, Log& log, std::chrono::milliseconds probeLimit) {
  const std::int64_t configured = store.read([](const Store::Contents& c) { return c.settings.port; });
  HttpRequest probe;
  // Asked over loopback, as the setup page is refused to other computers.
  probe.url = "http://127.0.0.1:" + std::to_string(configured) + "/setup";
  probe.limit = probeLimit;
  probe.maxBody = 0;             // the body is not wanted
  probe.keepPartialBody = true;  // an answer header is enough, whatever its body does
  auto answer = http.send(probe);
  if (answer && answer->status == 200) return fail("already running");

  // With 8080 configured this tries 8080 to 8099.
  for (std::int64_t p = configured; p < configured + 20; ++p) {
    auto socket = os::listenTCP(p);
    if (!socket) continue;
    if (p != configured) {
      auto saved = store.update([&](Store::Locked& s) {
        s.settings.port = p;
        return s.saveSettings();
      });
      // A failed save is only logged; the socket is bound and still gets used.
      if (!saved) log.write("could not save the port moved to", p, "in the settings:", saved.error());
    }
    return Listener{*socket, p};
  }
  return fail("no free port near " + std::to_string(configured));
}

}  // namespace orv
