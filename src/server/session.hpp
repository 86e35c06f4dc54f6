#pragma once
// One connection of the HTTP server: reads what the front asks for, answers
// what it makes ready (at once, or where blocking is allowed), writes the
// answers, under the deadline of each wait. Included only by server.cpp.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/log.hpp"
#include "server/front.hpp"
#include "server/server.hpp"

namespace orv {

// A connection's own executor: a strand of its I/O context's executor.
using ConnectionExecutor = boost::asio::strand<boost::asio::io_context::executor_type>;
using ConnectionSocket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, ConnectionExecutor>;

// Every open connection, each joined once to one intrusive list. A connection
// that waits for a request, or has not yet completed its first, is closable
// since a moment; when the process runs out of descriptors, the one closable
// the longest is closed to make room. The list is read only then.
class Connections {
 public:
  using Clock = std::chrono::steady_clock;

  class Member {
   public:
    // Closable from `since` on, until busy() is called.
    void closable(Clock::time_point since) {
      since_.store(since.time_since_epoch().count(), std::memory_order_relaxed);
    }
    void busy() { since_.store(kBusy, std::memory_order_relaxed); }
    bool isClosable() const { return since_.load(std::memory_order_relaxed) != kBusy; }

   protected:
    ~Member() = default;
    // Closes the connection, on its own executor, if it is still closable
    // then; gives what keeps it alive meanwhile, none when it is already going away.
    virtual std::shared_ptr<void> closeSoon() = 0;

   private:
    friend class Connections;
    static constexpr Clock::rep kBusy = -1;
    std::atomic<Clock::rep> since_{kBusy};
    Member* previous_ = nullptr;
    Member* next_ = nullptr;
  };

  void join(Member& m);
  void leave(Member& m);
  // Closes the connection closable the longest; false when none is.
  bool closeOldest();

 private:
  std::mutex mu_;
  Member* first_ = nullptr;
};

// The threads that carry out blocking work: the server's own.
class BlockingPool {
 public:
  virtual ~BlockingPool() = default;
  // Called on a thread serving the I/O context: true when this thread may
  // carry out blocking work now, another taking over the context's event loop
  // meanwhile; false when the most threads the server runs are all busy.
  virtual bool runHere(std::size_t context) = 0;
  // Blocking work for the next thread that is free.
  virtual void queue(std::function<void()> job) = 0;
};

// What every connection of one server shares.
struct SessionShared {
  Routes routes;
  ServerOptions options;
  BlockingPool* pool;
  Connections* connections;
  Log* log;
};

// Serves the connection's requests until it closes, fails or must close.
// `context`: the index of the I/O context the socket belongs to.
boost::asio::awaitable<void, ConnectionExecutor> serveConnection(std::shared_ptr<const SessionShared> shared,
                                                                 ConnectionSocket socket, std::size_t context);

}  // namespace orv
