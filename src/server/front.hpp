#pragma once
// The server's front: a connection's bytes in, its answers out. It parses each
// request, routes it, asks the route's guard before any body is read, reads a
// body only up to what the route takes, and hands the request to its handler.
// A request at fault gets 400, 431 or 501 and its connection closes. The front
// does no I/O and has no threads: the session reads and writes around it, and
// tests drive it with bytes alone.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/routes.hpp"

namespace orv {

// The most a request's header (request line and fields) may take; also the
// most a chunk's size line or the trailer fields after the last chunk may
// take. The parser holds a field of at most 64 KiB, so no field can outgrow it.
inline constexpr std::size_t kHeaderLimit = 32 * 1024;
// The most body a request may bring to a route that anyone may use.
inline constexpr std::size_t kStrangerBodyLimit = 16 * 1024;

// The threads the front's guards and handlers run on: the server's own pool,
// or in tests the calling thread.
class HandlerThreads {
 public:
  virtual ~HandlerThreads() = default;
  virtual std::optional<Reply> run(const std::function<std::optional<Reply>()>& work) = 0;
  // Notes a failure inside Orvane in one line of the log (a sentence that
  // never carries the request's content).
  virtual void failed(const std::string& what) = 0;
};

// What a connection waits for when it must read.
enum class Wait {
  firstRequest,  // a new connection's first request: the header deadline, counted from its start
  nextRequest,   // a kept-alive connection's next request: the idle time-out
  header,        // the rest of a header that has begun: the header deadline
  body,          // the rest of a body: the body deadline, counted from the end of the header
};

// The front's next step for its connection: read more bytes, or write an answer.
struct FrontStep {
  bool read = false;  // read more, waiting as `wait` says; otherwise write `reply`
  Wait wait = Wait::firstRequest;
  Reply reply;
  unsigned version = 11;    // the request's HTTP version, also the answer's
  bool head = false;        // the answer goes without its body (a HEAD request)
  bool keepAlive = false;   // the answer says the connection stays open
  bool interim = false;     // "100 Continue": the request goes on after it
  bool close = false;       // the connection closes after the answer
  bool unreadLeft = false;  // part of the request was never read
};

class RequestFront {
 public:
  // `peer`: the connection's addresses and port, given to every request.
  RequestFront(const Routes& routes, HandlerThreads& threads, Request peer);
  ~RequestFront();
  RequestFront(const RequestFront&) = delete;
  RequestFront& operator=(const RequestFront&) = delete;

  // Parses what `bytes` holds, takes what it used from its front and says
  // what the connection does next. After a step that closes, the front is done.
  FrontStep advance(std::string_view& bytes);

 private:
  struct Exchange;

  FrontStep readHeader(std::string_view& bytes);
  FrontStep startBody(std::string_view& bytes);
  FrontStep readBody(std::string_view& bytes);
  FrontStep handle();
  FrontStep answer(Reply reply, bool unreadLeft);
  FrontStep refuse(int status, const char* text);
  std::optional<Reply> run(const std::function<std::optional<Reply>()>& work);

  const Routes& routes_;
  HandlerThreads& threads_;
  const Request peer_;
  std::unique_ptr<Exchange> exchange_;  // the request under way
  bool first_ = true;                   // it is the connection's first
};

}  // namespace orv
