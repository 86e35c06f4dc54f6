// The server's front on whatever bytes a client may send: parsed, routed,
// guarded and held to its body limits, against a recording stand-in for the
// route table (one route of each guard, method rule and limit the program
// uses, and one whose handler throws). Whatever comes in:
// - nothing throws out of the front, and every answer has a real status;
// - no handler runs for a request its guard refuses;
// - no handler gets a body beyond its route's limit (a stranger's: beyond
//   the small one), and the pages get none;
// - the bytes waiting to be parsed never grow past a header's room;
// - a connection gives no more answers than it sent requests.
// The first input byte says who connects (this computer or a tablet) and how
// the rest arrives (a few bytes at a time, or more).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "server/front.hpp"
#include "server/guards.hpp"

namespace {

using namespace orv;

void require(bool holds) {
  if (!holds) std::abort();
}

// Runs guards and handlers at once, on this thread.
class CallingThread final : public HandlerThreads {
 public:
  std::optional<Reply> run(const std::function<std::optional<Reply>()>& work) override { return work(); }
  void failed(const std::string&) override {}
};

// A request is paired when it carries this key (or comes from this computer).
bool pairedStandIn(const Request& req) { return isLocal(req) || req.header("X-ORV-Key") == "k"; }

class RecordingRoutes {
 public:
  RecordingRoutes() : routes_(pages(), pairedStandIn) {
    add("/api/pair", Guard::open, Method::any, 4096);
    add("/api/open", Guard::open, Method::any, kDefaultBodyLimit);
    add("/api/deck", Guard::paired, Method::any, kDefaultBodyLimit);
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
      require(req.body.empty());
      return textReply(200, "page");
    };
  }

  void add(const std::string& path, Guard guard, Method method, std::size_t limit) {
    const std::size_t most = guard == Guard::open ? std::min(limit, kStrangerBodyLimit) : limit;
    routes_.add({path, guard, method, limit, [this, path, most](const Request& req) {
                   const Route& route = *routes_.find(path);
                   require(!routes_.refusal(route, req));
                   require(req.body.size() <= most);
                   require(!req.bodyTooLong || req.body.empty());
                   return okReply();
                 }});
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

  CallingThread threads;
  RequestFront front(table.routes(), threads, peer);
  std::string pending;
  std::size_t offered = 0, answers = 0;
  for (;;) {
    std::string_view view(pending);
    FrontStep step = front.advance(view);
    require(view.size() <= pending.size());
    pending.erase(0, pending.size() - view.size());
    if (step.read) {
      require(pending.size() < kHeaderLimit);
      if (offered == input.size()) return 0;
      const std::size_t n = std::min(piece, input.size() - offered);
      pending.append(input.substr(offered, n));
      offered += n;
      continue;
    }
    require(step.reply.status >= 100 && step.reply.status <= 599);
    if (step.interim) continue;
    require(++answers <= input.size() / 16 + 1);  // the shortest request takes 16 bytes: "A / HTTP/1.1\r\n\r\n"
    if (step.close) return 0;
  }
}
