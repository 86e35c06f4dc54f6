#include "shell/listen.hpp"

#include <atomic>
#include <mutex>

#include "core/store.hpp"
#include "os/sockets.hpp"
#include "net/http_client.hpp"

namespace orv {

namespace {
std::atomic<std::int64_t> bound{0};
}

std::int64_t boundPort() { return bound.load(); }

Result<int> listen(std::chrono::milliseconds probeLimit) {
  std::int64_t configured;
  {
    std::lock_guard lock(state().mu);
    configured = state().settings.port;
  }
  HttpRequest probe;
  probe.url = "http://127.0.0.1:" + std::to_string(configured) + "/setup";
  probe.limit = probeLimit;
  probe.maxBody = 0;            // the body is not wanted
  probe.keepPartialBody = true;  // an answer header is enough, whatever its body does
  auto answer = httpDo(probe);
  if (!answer.err && answer.value.status == 200) return {-1, "already running"};

  for (std::int64_t p = configured; p < configured + 20; ++p) {
    auto sock = os::listenTCP(p);
    if (sock.err) continue;
    if (p != configured) {
      std::lock_guard lock(state().mu);
      state().settings.port = p;
      (void)writeJSON("settings.json", state().settings);
    }
    bound = p;
    return sock;
  }
  return {-1, "no free port near " + std::to_string(configured)};
}

}  // namespace orv
