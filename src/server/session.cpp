#include "server/session.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include <optional>
#include <vector>

namespace orv {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t kHeaderLimit = 1 << 20;
constexpr std::size_t kDrainLimit = 1 << 20;
constexpr auto kDrainTime = std::chrono::seconds(2);

auto withError(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

// In the coroutines below, objects with destructors are never created as
// temporaries inside a co_await expression (GCC 12 may destroy those twice):
// they are named first.

// Fills path and query from the request target (origin or absolute form).
bool splitTarget(std::string_view target, Request& req) {
  auto u = !target.empty() && target[0] == '/' ? boost::urls::parse_origin_form(target)
                                                : boost::urls::parse_absolute_uri(target);
  if (!u) return false;
  req.path = u->path();
  if (req.path.empty()) req.path = "/";
  req.query = std::string(u->encoded_query());
  return true;
}

asio::awaitable<void> writeReply(beast::tcp_stream& stream, Reply& reply, unsigned version, bool keep, bool head,
                                 error_code& ec) {
  http::response<http::string_body> res;
  res.version(version);
  res.result(static_cast<unsigned>(reply.status));
  if (!reply.contentType.empty()) res.set(http::field::content_type, reply.contentType);
  if (!reply.cacheControl.empty()) res.set(http::field::cache_control, reply.cacheControl);
  if (!reply.etag.empty()) res.set(http::field::etag, reply.etag);
  if (!reply.location.empty()) res.set(http::field::location, reply.location);
  res.keep_alive(keep);
  res.body() = std::move(reply.body);
  res.prepare_payload();
  if (head) res.body().clear();  // the length stays as for GET
  co_await http::async_write(stream, res, withError(ec));
}

// Closes after an answer. When part of the request was left unread, reads and
// drops it for a moment first, so the client is not reset before it reads the answer.
asio::awaitable<void> closeAfterAnswer(beast::tcp_stream& stream, bool unread) {
  error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (unread) {
    stream.expires_after(kDrainTime);
    std::vector<char> scratch(16384);
    std::size_t total = 0;
    while (total < kDrainLimit) {
      const std::size_t n = co_await stream.async_read_some(asio::buffer(scratch), withError(ec));
      if (ec) break;
      total += n;
    }
  }
  stream.close();
}

bool isParseError(const error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category();
}

// Parses what has already arrived: the header, or as much of the body as is
// there. True when that part is complete (or failed: see ec); false when more
// must be read from the connection.
bool feed(http::request_parser<http::string_body>& p, beast::flat_buffer& buf, error_code& ec) {
  ec = {};
  const bool header = !p.is_header_done();
  while (buf.size() > 0) {
    const std::size_t used = p.put(buf.data(), ec);
    buf.consume(used);
    if (ec == http::error::need_more) {
      ec = {};
      break;
    }
    if (ec || (header ? p.is_header_done() : p.is_done())) return true;
    if (used == 0) break;
  }
  return header ? false : p.is_done();
}

void fillPeer(const tcp::socket& sock, Request& req) {
  error_code ec;
  auto remote = sock.remote_endpoint(ec);
  if (!ec) {
    auto a = remote.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    req.peer = a.to_string();
    req.peerLoopback = a.is_loopback();
  }
  auto local = sock.local_endpoint(ec);
  if (!ec) req.localPort = local.port();
}

// Runs a handler on the calling thread, which leaves the event loop for the
// handler's time; an exception becomes a 500 answer.
template <class F>
std::invoke_result_t<F> runOnHandlerThread(HandlerThreads& threads, F& f) {
  threads.leaveLoop();
  struct Back {
    HandlerThreads& t;
    ~Back() { t.backToLoop(); }
  } back{threads};
  try {
    return f();
  } catch (const std::exception& e) {
    threads.failed(e.what());
    return errorReply(500, "Something went wrong inside Orvane.");
  }
}

// One request on its way through the connection.
struct Exchange {
  http::request_parser<http::string_body> parser;
  Request request;
  unsigned version = 11;
  bool head = false;        // a HEAD request: the answer goes without its body
  bool keepAlive = false;
  bool bodyUnread = false;  // (part of) the body is still on the connection
};

class Connection {
 public:
  Connection(std::shared_ptr<const SessionShared> shared, tcp::socket socket)
      : shared_(std::move(shared)), stream_(std::move(socket)) {
    error_code ec;
    stream_.socket().set_option(tcp::no_delay(true), ec);
    stream_.socket().set_option(asio::socket_base::keep_alive(true), ec);  // finds peers that vanished
    fillPeer(stream_.socket(), peer_);
    // The first request's header is due from the moment the connection opens.
    stream_.expires_after(shared_->headerDeadline);
  }

  // Reads the next request's header. False when the connection ends: it
  // closed, failed, or sent a header that got its 400 or 431 answer.
  asio::awaitable<bool> readHeader(Exchange& ex, bool first) {
    error_code ec;
    // Waiting for a kept-alive connection's next request has no limit; once
    // it starts, its header must arrive in time.
    if (buf_.size() == 0) {
      if (!first) stream_.expires_never();
      const std::size_t n = co_await stream_.async_read_some(buf_.prepare(16384), withError(ec));
      if (ec) co_return false;
      buf_.commit(n);
    }
    ex.parser.header_limit(kHeaderLimit);
    ex.parser.body_limit(boost::none);  // the route's limit is applied to the body
    // A header that has arrived whole is parsed at once; otherwise the rest
    // is read against the clock.
    if (!feed(ex.parser, buf_, ec)) {
      if (!first) stream_.expires_after(shared_->headerDeadline);
      co_await http::async_read_header(stream_, buf_, ex.parser, withError(ec));
    }
    stream_.expires_never();
    if (ec) {
      if (isParseError(ec) && ec != http::error::end_of_stream) {
        const bool tooBig = ec == http::error::header_limit;
        co_await refuse(tooBig ? 431 : 400, tooBig ? "Request Header Fields Too Large" : "Bad Request", 11, true);
      }
      co_return false;
    }
    describe(ex);
    if (!splitTarget(ex.parser.get().target(), ex.request)) {
      co_await refuse(400, "Bad Request", ex.version, ex.bodyUnread);
      co_return false;
    }
    co_return true;
  }

  // Serves the connection's requests until it closes, fails or must close:
  // each request's header is read, routed, refused or its body read, handled
  // and answered.
  asio::awaitable<void> serve() {
    for (bool first = true;; first = false) {
      Exchange ex;
      const bool headerRead = co_await readHeader(ex, first);
      if (!headerRead) co_return;
      const RouteDecision decision = decideRoute(shared_->routes, ex.request, ex.bodyUnread);
      std::optional<Reply> reply = refuseBeforeBody(ex, decision);
      if (!reply && ex.bodyUnread) {
        const bool bodyRead = co_await readBody(ex, decision.bodyLimit);
        if (!bodyRead) co_return;
      }
      if (!reply) reply = dispatch(ex, decision);
      error_code ec;
      co_await writeReply(stream_, *reply, ex.version, ex.keepAlive, ex.head, ec);
      if (ec) co_return;
      if (!ex.keepAlive) {
        co_await closeAfterAnswer(stream_, ex.bodyUnread);
        co_return;
      }
    }
  }

 private:
  // The request as the handlers see it, from the parsed header.
  void describe(Exchange& ex) {
    const auto& msg = ex.parser.get();
    ex.request = peer_;
    ex.request.method = std::string(msg.method_string());
    for (const auto& f : msg) ex.request.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    ex.version = msg.version();
    ex.head = msg.method() == http::verb::head;
    ex.keepAlive = msg.keep_alive();
    ex.bodyUnread = !ex.parser.is_done();
  }

  // Reads the body up to the limit. A body over the limit is not read: the
  // handler sees it as too long and the connection closes after the answer.
  // False when the connection ends.
  asio::awaitable<bool> readBody(Exchange& ex, std::size_t limit) {
    const auto announced = ex.parser.content_length();
    if (announced && *announced > limit) {
      ex.request.bodyTooLong = true;
      ex.keepAlive = false;
      co_return true;
    }
    error_code ec;
    if (beast::iequals(ex.parser.get()[http::field::expect], "100-continue")) {
      http::response<http::empty_body> cont{http::status::continue_, ex.version};
      co_await http::async_write(stream_, cont, withError(ec));
      if (ec) co_return false;
    }
    ex.parser.body_limit(limit);
    if (!feed(ex.parser, buf_, ec)) co_await http::async_read(stream_, buf_, ex.parser, withError(ec));
    if (ec == http::error::body_limit) {
      ex.request.bodyTooLong = true;
      ex.keepAlive = false;
      co_return true;
    }
    if (ec) {
      if (isParseError(ec)) co_await refuse(400, "Bad Request", ex.version, true);
      co_return false;
    }
    ex.request.body = std::move(ex.parser.get().body());
    ex.bodyUnread = false;  // read in full
    co_return true;
  }

  // The guard's refusal of a request whose body is still to come: asked
  // before the body is read, and the connection closes after it.
  std::optional<Reply> refuseBeforeBody(Exchange& ex, const RouteDecision& decision) {
    if (!decision.guardBeforeBody) return std::nullopt;
    auto check = [&] { return shared_->routes.refusal(*decision.route, ex.request); };
    std::optional<Reply> refused = runOnHandlerThread(*shared_->threads, check);
    if (refused) ex.keepAlive = false;
    return refused;
  }

  // The route's answer from a handler thread (after its guard, unless that
  // was asked before the body), or the pages' answer.
  Reply dispatch(Exchange& ex, const RouteDecision& decision) {
    if (!decision.route) return shared_->routes.fallback()(ex.request);  // pages from memory: quick, no locks
    auto handle = [&] {
      if (!decision.guardBeforeBody) {
        if (auto refused = shared_->routes.refusal(*decision.route, ex.request)) return *refused;
      }
      return decision.route->handle(ex.request);
    };
    return runOnHandlerThread(*shared_->threads, handle);
  }

  // Answers a request at fault with plain text and closes.
  asio::awaitable<void> refuse(int status, const char* text, unsigned version, bool unread) {
    Reply bad = textReply(status, text);
    error_code ec;
    co_await writeReply(stream_, bad, version, false, false, ec);
    co_await closeAfterAnswer(stream_, unread);
  }

  std::shared_ptr<const SessionShared> shared_;
  Request peer_;
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
};

}  // namespace

RouteDecision decideRoute(const Routes& routes, const Request& head, bool hasBody) {
  RouteDecision d;
  d.route = routes.find(head.path);
  if (d.route) d.bodyLimit = d.route->bodyLimit;
  d.guardBeforeBody = d.route && hasBody;
  return d;
}

asio::awaitable<void> serveConnection(std::shared_ptr<const SessionShared> shared, tcp::socket socket) {
  Connection connection(std::move(shared), std::move(socket));
  co_await connection.serve();
}

}  // namespace orv
