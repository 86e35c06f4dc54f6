#include "server/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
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
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "server/workers.hpp"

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

// What every connection of one server shares.
struct Shared {
  std::shared_ptr<const Routes> routes;
  ServerOptions opt;
  std::weak_ptr<asio::io_context> ioc;
};

auto withError(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

// Runs f on a handler thread; the awaitable resumes with its result on the
// connection's own executor. The job keeps the I/O context alive until then.
//
// In coroutines below, objects with destructors are never created as
// temporaries inside a co_await expression (GCC 12 may destroy those twice):
// they are named first.
template <class F>
asio::awaitable<std::invoke_result_t<F>> onHandlerThread(std::shared_ptr<asio::io_context> ioc, F f) {
  using R = std::invoke_result_t<F>;
  auto start = [ioc = std::move(ioc), f = std::move(f)](auto handler) mutable {
    auto h = std::make_shared<decltype(handler)>(std::move(handler));
    auto ex = asio::get_associated_executor(*h);
    handlerThreads().submit([ioc, f, h, ex]() mutable {
      R result = [&]() -> R {
        try {
          return f();
        } catch (const std::exception& e) {
          logf("request handler failed:", e.what());
          return errorJ(500, "Something went wrong inside Orvane.");
        }
      }();
      asio::post(ex, [h, result = std::move(result)]() mutable { std::move (*h)(std::move(result)); });
    });
  };
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(std::move(start), asio::use_awaitable);
}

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

  for (;;) {
    // Waiting for the next request has no limit; once it starts, its header must arrive in time.
    if (buf.size() == 0) {
      stream.expires_never();
      const std::size_t n = co_await stream.async_read_some(buf.prepare(16384), withError(ec));
      if (ec) co_return;
      buf.commit(n);
    }
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(boost::none);  // each route's limit is applied below
    stream.expires_after(sh->opt.headerDeadline);
    co_await http::async_read_header(stream, buf, parser, withError(ec));
    stream.expires_never();
    if (ec) {
      if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
          ec != http::error::end_of_stream) {
        const bool tooBig = ec == http::error::header_limit;
        Reply bad = textReply(tooBig ? 431 : 400, tooBig ? "Request Header Fields Too Large" : "Bad Request");
        co_await writeReply(stream, bad, 11, false, false, ec);
        co_await closeAfterAnswer(stream, true);
      }
      co_return;
    }

    auto& msg = parser.get();
    auto req = std::make_shared<Request>(peer);
    req->method = std::string(msg.method_string());
    for (const auto& f : msg) req->headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    const unsigned version = msg.version();
    const bool head = msg.method() == http::verb::head;
    bool keep = msg.keep_alive();
    bool hasBody = !parser.is_done();
    if (!splitTarget(msg.target(), *req)) {
      Reply bad = textReply(400, "Bad Request");
      co_await writeReply(stream, bad, version, false, false, ec);
      co_await closeAfterAnswer(stream, hasBody);
      co_return;
    }
    const Route* route = sh->routes->find(req->path);
    auto ioc = sh->ioc.lock();
    if (!ioc) co_return;

    std::optional<Reply> reply;
    bool checked = false;
    if (route && hasBody) {
      // Refuse before reading the body. Guards may take the state lock, so not on this thread.
      auto check = [route, req] { return refusal(*route, *req); };
      auto checking = onHandlerThread(ioc, std::move(check));
      reply = co_await std::move(checking);
      checked = true;
      if (reply) keep = false;
    }
    if (!reply && hasBody) {
      const std::size_t limit = route ? route->bodyLimit : kDefaultBodyLimit;
      const auto announced = parser.content_length();
      if (announced && *announced > limit) {
        req->bodyTooLong = true;
        keep = false;
      } else {
        if (beast::iequals(msg[http::field::expect], "100-continue")) {
          http::response<http::empty_body> cont{http::status::continue_, version};
          co_await http::async_write(stream, cont, withError(ec));
          if (ec) co_return;
        }
        parser.body_limit(limit);
        co_await http::async_read(stream, buf, parser, withError(ec));
        if (ec == http::error::body_limit) {
          req->bodyTooLong = true;
          keep = false;
        } else if (ec) {
          if (ec.category() == http::make_error_code(http::error::bad_chunk).category()) {
            Reply bad = textReply(400, "Bad Request");
            co_await writeReply(stream, bad, version, false, false, ec);
            co_await closeAfterAnswer(stream, true);
          }
          co_return;
        } else {
          req->body = std::move(parser.get().body());
          hasBody = false;  // read in full
        }
      }
    }
    if (!reply) {
      if (route) {
        auto handle = [route, req, checked] {
          if (!checked) {
            if (auto no = refusal(*route, *req)) return *no;
          }
          return route->handle(*req);
        };
        auto handling = onHandlerThread(ioc, std::move(handle));
        reply = co_await std::move(handling);
      } else {
        reply = sh->routes->fallback()(*req);  // pages from memory: quick, no locks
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
    shared_ = std::make_shared<Shared>(Shared{std::make_shared<const Routes>(std::move(routes)), opt, ioc_});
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
    int n = shared_->opt.ioThreads;
    if (n <= 0) n = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 4);
    for (int i = 0; i < n; ++i) threads_.emplace_back([ioc = ioc_] { ioc->run(); });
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
    for (auto& t : threads_) t.join();
    threads_.clear();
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
  std::vector<std::thread> threads_;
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
