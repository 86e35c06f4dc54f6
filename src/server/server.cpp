#include "server/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log.hpp"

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

// The server's threads. Each one either waits on the event loop (doing I/O
// for any connection) or runs one handler. Whenever a handler starts and too
// few threads would be left on the loop, a new thread joins, so a handler
// never waits behind a busy one and slow handlers hold up nothing else; when
// many threads are idle again, the surplus ones end.
class Threads : public std::enable_shared_from_this<Threads> {
 public:
  Threads(std::shared_ptr<asio::io_context> ioc, int onLoop) : ioc_(ioc), want_(onLoop) {}

  void start() {
    std::lock_guard lock(mu_);
    for (int i = 0; i < want_; ++i) spawn();
  }

  // Runs a handler on this thread (one the loop gave a request to).
  template <class F>
  std::invoke_result_t<F> runHandler(F& f) {
    if (onLoop_.fetch_sub(1) - 1 < want_) {
      std::lock_guard lock(mu_);
      spawn();
    }
    struct Back {
      Threads& t;
      ~Back() { t.backToLoop(); }
    } back{*this};
    try {
      return f();
    } catch (const std::exception& e) {
      logf("request handler failed:", e.what());
      return errorJ(500, "Something went wrong inside Orvane.");
    }
  }

  // After the loop has stopped: waits until the threads on it have ended
  // (threads still in a handler end when it returns).
  void waitForLoop() {
    std::unique_lock lock(mu_);
    ended_.wait(lock, [&] { return onLoop_.load() <= 0; });
  }

 private:
  // The caller holds mu_.
  void spawn() {
    auto ioc = ioc_.lock();
    if (!ioc) return;
    ++onLoop_;
    std::thread([self = shared_from_this(), ioc] { self->loop(*ioc); }).detach();
  }

  void backToLoop() {
    if (onLoop_.load() >= want_ + kSpare) {
      leaving() = true;  // this thread ends once it is back in its loop
    } else {
      ++onLoop_;
    }
  }

  void loop(asio::io_context& ioc) {
    leaving() = false;
    for (;;) {
      ioc.run_one();
      if (leaving()) return;
      if (ioc.stopped()) {
        std::lock_guard lock(mu_);
        --onLoop_;
        ended_.notify_all();
        return;
      }
    }
  }

  static bool& leaving() {
    thread_local bool flag = false;
    return flag;
  }

  static constexpr int kSpare = 2;  // idle threads kept beyond the loop's own
  std::weak_ptr<asio::io_context> ioc_;
  const int want_;
  std::mutex mu_;
  std::condition_variable ended_;
  std::atomic<int> onLoop_{0};
};

// What every connection of one server shares.
struct Shared {
  std::shared_ptr<const Routes> routes;
  ServerOptions opt;
  std::shared_ptr<Threads> threads;
};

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
  if (!reply.location.empty()) res.set(http::field::location, reply.location);
  if (!reply.etag.empty()) res.set(http::field::etag, reply.etag);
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

asio::awaitable<void> session(std::shared_ptr<const Shared> sh, tcp::socket sock) {
  error_code ec;
  sock.set_option(tcp::no_delay(true), ec);
  sock.set_option(asio::socket_base::keep_alive(true), ec);  // finds peers that vanished
  Request peer;
  fillPeer(sock, peer);
  beast::tcp_stream stream(std::move(sock));
  beast::flat_buffer buf;

  // The first request's header is due from the moment the connection opens.
  stream.expires_after(sh->opt.headerDeadline);
  for (bool first = true;; first = false) {
    // Waiting for a kept-alive connection's next request has no limit; once
    // it starts, its header must arrive in time.
    if (buf.size() == 0) {
      if (!first) stream.expires_never();
      const std::size_t n = co_await stream.async_read_some(buf.prepare(16384), withError(ec));
      if (ec) co_return;
      buf.commit(n);
    }
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);  // each route's limit is applied below
    // A header that has arrived whole is parsed at once; otherwise the rest
    // is read against the clock.
    if (!feed(parser, buf, ec)) {
      if (!first) stream.expires_after(sh->opt.headerDeadline);
      co_await http::async_read_header(stream, buf, parser, withError(ec));
    }
    stream.expires_never();
    if (ec) {
      if (isParseError(ec) && ec != http::error::end_of_stream) {
        const bool tooBig = ec == http::error::header_limit;
        Reply bad = textReply(tooBig ? 431 : 400, tooBig ? "Request Header Fields Too Large" : "Bad Request");
        co_await writeReply(stream, bad, 11, false, false, ec);
        co_await closeAfterAnswer(stream, true);
      }
      co_return;
    }

    auto& msg = parser.get();
    Request req = peer;
    req.method = std::string(msg.method_string());
    for (const auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    const unsigned version = msg.version();
    const bool head = msg.method() == http::verb::head;
    bool keep = msg.keep_alive();
    bool hasBody = !parser.is_done();
    if (!splitTarget(msg.target(), req)) {
      Reply bad = textReply(400, "Bad Request");
      co_await writeReply(stream, bad, version, false, false, ec);
      co_await closeAfterAnswer(stream, hasBody);
      co_return;
    }
    const Route* route = sh->routes->find(req.path);

    std::optional<Reply> reply;
    bool checked = false;
    if (route && hasBody) {
      // Refuse before reading the body.
      auto check = [&] { return refusal(*route, req); };
      reply = sh->threads->runHandler(check);
      checked = true;
      if (reply) keep = false;
    }
    if (!reply && hasBody) {
      const std::size_t limit = route ? route->bodyLimit : kDefaultBodyLimit;
      const auto announced = parser.content_length();
      if (announced && *announced > limit) {
        req.bodyTooLong = true;
        keep = false;
      } else {
        if (beast::iequals(msg[http::field::expect], "100-continue")) {
          http::response<http::empty_body> cont{http::status::continue_, version};
          co_await http::async_write(stream, cont, withError(ec));
          if (ec) co_return;
        }
        parser.body_limit(limit);
        if (!feed(parser, buf, ec)) co_await http::async_read(stream, buf, parser, withError(ec));
        if (ec == http::error::body_limit) {
          req.bodyTooLong = true;
          keep = false;
        } else if (ec) {
          if (isParseError(ec)) {
            Reply bad = textReply(400, "Bad Request");
            co_await writeReply(stream, bad, version, false, false, ec);
            co_await closeAfterAnswer(stream, true);
          }
          co_return;
        } else {
          req.body = std::move(parser.get().body());
          hasBody = false;  // read in full
        }
      }
    }
    if (!reply) {
      if (route) {
        auto handle = [&] {
          if (!checked) {
            if (auto no = refusal(*route, req)) return *no;
          }
          return route->handle(req);
        };
        reply = sh->threads->runHandler(handle);
      } else {
        reply = sh->routes->fallback()(req);  // pages from memory: quick, no locks
      }
    }
    co_await writeReply(stream, *reply, version, keep, head, ec);
    if (ec) co_return;
    if (!keep) {
      co_await closeAfterAnswer(stream, hasBody);
      co_return;
    }
  }
}

bool passingAcceptError(const error_code& ec) {
  if (ec == asio::error::connection_aborted || ec == asio::error::no_descriptors ||
      ec == asio::error::no_buffer_space || ec == asio::error::no_memory || ec == asio::error::interrupted)
    return true;
  return ec.category() == boost::system::system_category() &&
         (ec.value() == static_cast<int>(std::errc::too_many_files_open_in_system) ||
          ec.value() == static_cast<int>(std::errc::protocol_error));
}

class Server final : public HttpServer {
 public:
  Server(Routes routes, ServerOptions opt) : ioc_(std::make_shared<asio::io_context>()) {
    int n = opt.ioThreads;
    if (n <= 0) n = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 4);
    threads_ = std::make_shared<Threads>(ioc_, n);
    shared_ = std::make_shared<Shared>(Shared{std::make_shared<const Routes>(std::move(routes)), opt, threads_});
  }
  ~Server() override { stop(); }

  Error adopt(int fd) {
    error_code ec;
    acceptor_.emplace(*ioc_);
    acceptor_->assign(tcp::v6(), fd, ec);
    if (ec) return "cannot serve on the socket: " + ec.message();
    auto ep = acceptor_->local_endpoint(ec);
    if (!ec && ep.address().is_v4()) {
      const int native = acceptor_->release(ec);
      acceptor_->assign(tcp::v4(), native, ec);
    }
    if (ec) return "cannot serve on the socket: " + ec.message();
    port_ = ep.port();
    return {};
  }

  void run() {
    asio::co_spawn(*ioc_, acceptLoop(), [](std::exception_ptr) {});
    threads_->start();
  }

  int port() const override { return port_; }

  std::string wait() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return ended_.has_value(); });
    return *ended_;
  }

  void stop() override {
    if (!ioc_) return;
    ioc_->stop();
    threads_->waitForLoop();
    acceptor_.reset();  // closes the socket; a connection's handler still running keeps its context
    ioc_.reset();
    end("server stopped");
  }

 private:
  asio::awaitable<void> acceptLoop() {
    for (;;) {
      error_code ec;
      auto strand = asio::make_strand(*ioc_);
      tcp::socket s = co_await acceptor_->async_accept(strand, withError(ec));
      if (ec) {
        if (!passingAcceptError(ec)) {
          end(ec.message());
          co_return;
        }
        asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
        co_await pause.async_wait(withError(ec));
        continue;
      }
      auto ex = s.get_executor();
      asio::co_spawn(ex, session(shared_, std::move(s)), [](std::exception_ptr) {});
    }
  }

  void end(const std::string& why) {
    std::lock_guard lock(mu_);
    if (!ended_) ended_ = why;
    cv_.notify_all();
  }

  std::shared_ptr<asio::io_context> ioc_;
  std::optional<tcp::acceptor> acceptor_;
  std::shared_ptr<const Shared> shared_;
  std::shared_ptr<Threads> threads_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::string> ended_;
};

}  // namespace

Result<std::shared_ptr<HttpServer>> HttpServer::start(int listenFd, Routes routes, ServerOptions opt) {
  auto s = std::make_shared<Server>(std::move(routes), opt);
  if (auto e = s->adopt(listenFd)) return {nullptr, e};
  s->run();
  return {s, {}};
}

}  // namespace orv
