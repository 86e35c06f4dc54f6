// The server's front on whatever bytes a client may send: parsed, routed,
// guarded and held to its body limits, against a recording stand-in for the
// route table (one route of each guard, method rule and limit the program
// uses, and one whose handler throws). Whatever comes in:
// - nothing throws out of the front, and every answer has a real status;
// - no handler runs for a request its guard refuses;
// - no handler gets a body beyond its route's limit (a stranger's: beyond
//   the small one), and the pages get none;
// - the bytes waiting to be parsed never grow past a header's room;
// - a connection gives no more answers than it sent requests;
// - every request a handler gets names a path, and a host only when the
//   target was an http address with one.
// Ready requests are answered the way the I/O thread does when it can, else
// the way the blocking pool does. The first input byte says who connects (this
// computer or a tablet) and how the rest arrives (a few bytes at a time, or more).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "server/front.hpp"
#include "server/guards.hpp"

namespace {

using namespace orv;

void require(bool holds) {
  if (!holds) std::abort();
}

// A request is paired when it carries this key (or comes from this computer).
bool pairedStandIn(const Request& req) { return isLocal(req) || req.header("X-ORV-Key") == "k"; }
// Without waiting, the stand-in cannot tell for a key "w" (as if the state lock were taken).
std::optional<bool> pairedNowStandIn(const Request& req) {
  if (req.header("X-ORV-Key") == "w") return std::nullopt;
  return pairedStandIn(req);
}

void requireSoundTarget(const Request& req) {
  require(!req.path.empty() && req.path[0] == '/');
  require(req.targetHost.empty() || req.targetHost.find('@') == std::string::npos);
}

class RecordingRoutes {
 public:
  RecordingRoutes() : routes_(pages(), pairedStandIn, pairedNowStandIn) {
    add("/api/pair", Guard::open, Method::any, 4096);
    add("/api/open", Guard::open, Method::any, kDefaultBodyLimit);
    add("/api/deck", Guard::paired, Method::any, kDefaultBodyLimit);
    add("/api/state", Guard::paired, Method::any, kDefaultBodyLimit, true);
    add("/api/press", Guard::paired, Method::postElseNotPaired, kDefaultBodyLimit);
    add("/api/icon", Guard::pairedText, Method::any, kDefaultBodyLimit);
    add("/api/loginitem", Guard::local, Method::postOnly, 8192);
    add("/api/try", Guard::paired, Method::any, 100);
    routes_.add({"/api/broken", Guard::open, Method::any, kDefaultBodyLimit,
                 [](const Request&) -> Reply { throw std::runtime_error("broken"); }});
  }
  const Routes& routes() const { return routes_; }

 private:
  static Handler pages() {
    return [](const Request& req) {
      requireSoundTarget(req);
      require(req.body.empty());
      return textReply(200, "page");
    };
  }

  // `quick`: the route also answers at once, except when the request's key is "w".
  void add(const std::string& path, Guard guard, Method method, std::size_t limit, bool quick = false) {
    const std::size_t most = guard == Guard::open ? std::min(limit, kStrangerBodyLimit) : limit;
    Handler handle = [this, path, most](const Request& req) {
      const Route& route = *routes_.find(path);
      requireSoundTarget(req);
      require(!routes_.refusal(route, req));
      require(req.body.size() <= most);
      require(!req.bodyTooLong || req.body.empty());
      return okReply();
    };
    QuickHandler atOnce;
    if (quick) {
      atOnce = [handle](const Request& req) -> std::optional<Reply> {
        if (req.header("X-ORV-Key") == "w") return std::nullopt;
        return handle(req);
      };
    }
    routes_.add({path, guard, method, limit, handle, atOnce});
  }

  Routes routes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const RecordingRoutes table;
  const std::uint8_t how = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  Request peer;
  peer.peerLoopback = (how & 1) != 0;
  peer.peer = peer.peerLoopback ? "127.0.0.1" : "192.168.1.20";
  peer.localPort = 8851;
  const std::size_t piece = std::size_t(1) << ((how >> 1) & 15);  // 1 byte to 32 KiB at a time

  RequestFront front(table.routes(), peer);
  std::string pending;
  std::size_t offered = 0, answers = 0;
  for (;;) {
    std::string_view view(pending);
    FrontStep step = front.advance(view);
    require(view.size() <= pending.size());
    pending.erase(0, pending.size() - view.size());
    if (std::holds_alternative<ReadMore>(step)) {
      require(pending.size() < kHeaderLimit);
      if (offered == input.size()) return 0;
      const std::size_t n = std::min(piece, input.size() - offered);
      pending.append(input.substr(offered, n));
      offered += n;
    } else if (const auto* ready = std::get_if<Ready>(&step)) {
      std::optional<Outcome> outcome = answerAtOnce(table.routes(), *ready);
      if (!outcome) outcome = answerRequest(table.routes(), *ready);
      require(ready->stage == Stage::guard || outcome->verdict);
      front.decided(std::move(outcome->verdict));
    } else if (const auto* answer = std::get_if<SendAnswer>(&step)) {
      require(answer->reply.status >= 100 && answer->reply.status <= 599);
      require(++answers <= input.size() / 16 + 1);  // the shortest request takes 16 bytes: "A / HTTP/1.1\r\n\r\n"
      if (answer->after != After::keepOpen) return 0;
    }
  }
}
