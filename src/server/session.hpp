#pragma once
// One connection of the HTTP server: its requests one after the other, each
// read (header, then body), routed, answered. Included only by server.cpp.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "server/routes.hpp"

namespace orv {

// The threads a handler runs on; it leaves the event loop for the handler's
// time (the pool keeps enough threads on the loop meanwhile).
class HandlerThreads {
 public:
  virtual ~HandlerThreads() = default;
  virtual void leaveLoop() = 0;
  virtual void backToLoop() = 0;
  virtual void failed(const std::string& why) = 0;
};

// What every connection of one server shares.
struct SessionShared {
  Routes routes;
  std::chrono::milliseconds headerDeadline;
  HandlerThreads* threads;
};

// What the server decides about a request from its header alone: the route
// (none: the static pages answer), how much body it may bring, and whether
// the route's guard is asked before the body is read.
struct RouteDecision {
  const Route* route = nullptr;
  std::size_t bodyLimit = kDefaultBodyLimit;
  bool guardBeforeBody = false;
};

RouteDecision decideRoute(const Routes& routes, const Request& head, bool hasBody);

// Serves the connection's requests until it closes, fails or must close.
boost::asio::awaitable<void> serveConnection(std::shared_ptr<const SessionShared> shared,
                                             boost::asio::ip::tcp::socket socket);

}  // namespace orv
