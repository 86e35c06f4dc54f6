#pragma once
// The server's front: a connection's bytes in, its answers out. It parses each
// request, routes it, has its guard asked before any body is read, reads a
// body only up to what the route takes, and hands the request back ready for
// its route; the session answers it (answer.hpp) and gives the verdict back.
// A request at fault gets 400, 431 or 501 and its connection closes. The front
// does no I/O and runs no handler: the session reads, answers and writes
// around it, and tests drive it with bytes alone. The parser and the request's
// buffers are kept for the connection's next request.
#include <cstddef>
#include <memory>
#include <string_view>
#include <variant>

#include "server/answer.hpp"

namespace orv {

// The most a request's header (request line and fields) may take; also the
// most a chunk's size line or the trailer fields after the last chunk may
// take, and the most empty lines that may come before a request line.
inline constexpr std::size_t kHeaderLimit = 32 * 1024;
// The most body a request may bring to a route that anyone may use.
inline constexpr std::size_t kStrangerBodyLimit = 16 * 1024;

// What a connection waits for when it must read.
enum class Wait {
  firstRequest,  // a new connection's first request: the header deadline, counted from its start
  nextRequest,   // a kept-alive connection's next request: the idle time-out
  header,        // the rest of a header that has begun: the header deadline
  body,          // the rest of a body: the body deadline, counted from the end of the header
};

// Read more bytes, waiting as `wait` says.
struct ReadMore {
  Wait wait = Wait::firstRequest;
};

// Tell the client to send its body ("100 Continue"); the request goes on after it.
struct SendContinue {
  unsigned version = 11;
};

// What becomes of the connection after an answer.
enum class After {
  keepOpen,
  close,
  drainThenClose,  // part of the request was never read: take it in for a moment, then close
};

struct SendAnswer {
  Reply reply;
  unsigned version = 11;  // the request's HTTP version, also the answer's
  bool head = false;      // a HEAD request: the answer goes without its body
  After after = After::close;
};

// The front's next step for its connection. After Ready, the session hands
// the verdict back with decided() before it asks for the next step.
using FrontStep = std::variant<ReadMore, SendContinue, Ready, SendAnswer>;

class RequestFront {
 public:
  // `peer`: the connection's addresses and port, given to every request.
  RequestFront(const Routes& routes, const Request& peer);
  ~RequestFront();
  RequestFront(const RequestFront&) = delete;
  RequestFront& operator=(const RequestFront&) = delete;

  // Parses what `bytes` holds, takes what it used from its front and says
  // what the connection does next. After a step that closes, the front is done.
  FrontStep advance(std::string_view& bytes);

  // The verdict on the request the last step made ready.
  void decided(Verdict verdict);

 private:
  struct State;
  enum class Phase { next, header, guardAsked, body, answerAsked, decided };

  FrontStep readHeader(std::string_view& bytes);
  FrontStep routeRequest(std::string_view& bytes);
  FrontStep afterVerdict(std::string_view& bytes);
  FrontStep readBody(std::string_view& bytes);
  FrontStep ready(Stage stage);
  FrontStep answer(Reply reply, bool unreadLeft);
  FrontStep refuse(int status, const char* text);
  void startRequest();

  const Routes& routes_;
  std::unique_ptr<State> state_;  // the parser and the request, kept for the next request
  Phase phase_ = Phase::next;
  bool first_ = true;  // the request under way is the connection's first
};

}  // namespace orv
