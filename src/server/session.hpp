#pragma once
// One connection of the HTTP server: reads what the front asks for, writes
// its answers, under the deadline of each wait. Included only by server.cpp.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "server/front.hpp"
#include "server/server.hpp"

namespace orv {

// Connections waiting for a request, the longest waiting first. When the
// process runs short of descriptors, the oldest is closed to make room.
class IdleConnections {
 public:
  using Ticket = std::uint64_t;
  // `close` closes that connection if it is still waiting.
  Ticket add(std::function<void()> close);
  void remove(Ticket ticket);
  // Closes the connection waiting the longest; false when none waits.
  bool closeOldest();

 private:
  std::mutex mu_;
  std::map<Ticket, std::function<void()>> waiting_;
  Ticket next_ = 0;
};

// What every connection of one server shares.
struct SessionShared {
  Routes routes;
  ServerOptions options;
  HandlerThreads* threads;
  IdleConnections* idle;
};

// Serves the connection's requests until it closes, fails or must close.
boost::asio::awaitable<void> serveConnection(std::shared_ptr<const SessionShared> shared,
                                             boost::asio::ip::tcp::socket socket);

}  // namespace orv
