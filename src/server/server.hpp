#pragma once
// The HTTP server: plain HTTP/1.1 with keep-alive on a listening socket,
// asynchronous I/O on a few threads; a handler never waits for another one.
#include <chrono>
#include <memory>
#include <string>

#include "core/log.hpp"
#include "os/result.hpp"
#include "server/routes.hpp"

namespace orv {

struct ServerOptions {
  // Time allowed for a request's header once its first byte has arrived.
  // Nothing else has a time limit, also not an idle kept-alive connection.
  std::chrono::milliseconds headerDeadline{10000};
  // Threads kept free for I/O while handlers run; 0: one per processor, two to four.
  int ioThreads = 0;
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
