#pragma once
// The HTTP server: plain HTTP/1.1 with keep-alive on a listening socket,
// asynchronous I/O on a few threads; a handler waits for another one only
// when the most threads the server runs are all busy.
#include <chrono>
#include <memory>
#include <string>

#include "core/log.hpp"
#include "os/result.hpp"
#include "server/routes.hpp"

namespace orv {

struct ServerOptions {
  // Time allowed for a request's header: from a new connection's start, or
  // from the first byte of a later request.
  std::chrono::milliseconds headerDeadline{10000};
  // Time allowed for a whole body, once its header is in.
  std::chrono::milliseconds bodyDeadline{30000};
  // How long a kept-alive connection may wait for its next request; tablets
  // ask every 1.5 seconds, so none of theirs comes near it.
  std::chrono::milliseconds idleTimeout{75000};
  // How long an answer may wait for its reader to take more of it.
  std::chrono::milliseconds writeStall{30000};
  // Threads kept free for I/O while handlers run; 0: one per processor, two to four.
  int ioThreads = 0;
  // The most threads serving at once, I/O and handlers together; requests
  // beyond them wait until a handler ends.
  int maxThreads = 64;
  // How long a thread beyond the idle level stays without work before it ends.
  std::chrono::milliseconds threadLinger{2000};
};

class HttpServer {
 public:
  // Serves the routes on the listening socket (taking it over) from threads
  // of its own. Handlers that fail and the end of serving are logged.
  static Result<std::unique_ptr<HttpServer>> start(int listenFd, Routes routes, Log& log, ServerOptions opt = {});
  // Stops serving and waits for the handlers still running.
  virtual ~HttpServer() = default;

  virtual int port() const = 0;
  // Stops serving and closes the socket; handlers still running finish on
  // their threads.
  virtual void stop() = 0;
};

}  // namespace orv
