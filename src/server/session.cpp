#include "server/session.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <optional>
#include <string_view>
#include <vector>

namespace orv {

IdleConnections::Ticket IdleConnections::add(std::function<void()> close) {
  std::lock_guard lock(mu_);
  waiting_.emplace(next_, std::move(close));
  return next_++;
}

void IdleConnections::remove(Ticket ticket) {
  std::lock_guard lock(mu_);
  waiting_.erase(ticket);
}

bool IdleConnections::closeOldest() {
  std::function<void()> close;
  {
    std::lock_guard lock(mu_);
    if (waiting_.empty()) return false;
    close = std::move(waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
  }
  close();
  return true;
}

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr std::size_t kReadSize = 16384;
constexpr std::size_t kDrainLimit = 1 << 20;
constexpr auto kDrainTime = std::chrono::seconds(2);

auto withError(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

// In the coroutines below, objects with destructors are never created as
// temporaries inside a co_await expression (GCC 12 may destroy those twice):
// they are named first.

http::response<http::string_body> responseOf(FrontStep& step) {
  Reply& reply = step.reply;
  http::response<http::string_body> res;
  res.version(step.version);
  res.result(static_cast<unsigned>(reply.status));
  if (!reply.contentType.empty()) res.set(http::field::content_type, reply.contentType);
  if (!reply.cacheControl.empty()) res.set(http::field::cache_control, reply.cacheControl);
  if (!reply.etag.empty()) res.set(http::field::etag, reply.etag);
  if (!reply.location.empty()) res.set(http::field::location, reply.location);
  res.keep_alive(step.keepAlive);
  res.body() = std::move(reply.body);
  res.prepare_payload();
  if (step.head) res.body().clear();  // the length stays as for GET
  return res;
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

Request peerOf(const tcp::socket& sock) {
  Request peer;
  error_code ec;
  auto remote = sock.remote_endpoint(ec);
  if (!ec) {
    auto a = remote.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    peer.peer = a.to_string();
    peer.peerLoopback = a.is_loopback();
  }
  auto local = sock.local_endpoint(ec);
  if (!ec) peer.localPort = local.port();
  return peer;
}

// The deadline a wait runs under; a header's deadline runs on from a new
// connection's start.
enum class Deadline { none, header, idle, body };

Deadline deadlineOf(Wait wait) {
  switch (wait) {
    case Wait::firstRequest:
    case Wait::header: return Deadline::header;
    case Wait::nextRequest: return Deadline::idle;
    case Wait::body: return Deadline::body;
  }
  return Deadline::header;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<const SessionShared> shared, tcp::socket socket)
      : shared_(std::move(shared)), stream_(std::move(socket)),
        front_(shared_->routes, *shared_->threads, peerOf(stream_.socket())) {
    error_code ec;
    stream_.socket().set_option(tcp::no_delay(true), ec);
    stream_.socket().set_option(asio::socket_base::keep_alive(true), ec);  // finds peers that vanished
  }

  // Serves the connection's requests until it closes, fails or must close:
  // the front says what to read and what to answer.
  asio::awaitable<void> serve() {
    for (;;) {
      std::string_view bytes(static_cast<const char*>(buf_.data().data()), buf_.size());
      const std::size_t had = bytes.size();
      FrontStep step = front_.advance(bytes);
      buf_.consume(had - bytes.size());
      if (step.read) {
        const bool more = co_await readMore(step.wait);
        if (!more) co_return;
        continue;
      }
      const bool written = co_await write(step);
      if (!written) co_return;
      if (step.close) {
        co_await closeAfterAnswer(stream_, step.unreadLeft);
        co_return;
      }
    }
  }

 private:
  // Reads what has come within the wait's deadline; a connection waiting for
  // a request meanwhile counts as idle. False when the connection ends.
  asio::awaitable<bool> readMore(Wait wait) {
    if (const Deadline d = deadlineOf(wait); d != deadline_) {
      stream_.expires_after(limitOf(d));
      deadline_ = d;
    }
    if (wait == Wait::firstRequest || wait == Wait::nextRequest) idle_ = shared_->idle->add(closer());
    error_code ec;
    const std::size_t n = co_await stream_.async_read_some(buf_.prepare(kReadSize), withError(ec));
    if (idle_) shared_->idle->remove(*idle_);
    idle_.reset();
    if (ec) co_return false;
    buf_.commit(n);
    co_return true;
  }

  // Writes the answer; each part must be taken by the reader within the stall
  // limit. False when the connection ends.
  asio::awaitable<bool> write(FrontStep& step) {
    deadline_ = Deadline::none;  // the next read sets its own
    error_code ec;
    if (step.interim) {
      http::response<http::empty_body> proceed{http::status::continue_, step.version};
      stream_.expires_after(shared_->options.writeStall);
      co_await http::async_write(stream_, proceed, withError(ec));
      co_return !ec;
    }
    http::response<http::string_body> res = responseOf(step);
    http::response_serializer<http::string_body> out(res);
    while (!ec && !out.is_done()) {
      stream_.expires_after(shared_->options.writeStall);
      co_await http::async_write_some(stream_, out, withError(ec));
    }
    co_return !ec;
  }

  std::chrono::milliseconds limitOf(Deadline d) const {
    const ServerOptions& o = shared_->options;
    return d == Deadline::idle ? o.idleTimeout : d == Deadline::body ? o.bodyDeadline : o.headerDeadline;
  }

  // Closes this connection, on its own strand, if it still waits for a request then.
  std::function<void()> closer() {
    return [weak = weak_from_this(), ex = stream_.get_executor()] {
      asio::post(ex, [weak] {
        if (auto self = weak.lock(); self && self->idle_) self->stream_.close();
      });
    };
  }

  std::shared_ptr<const SessionShared> shared_;
  beast::tcp_stream stream_;
  RequestFront front_;
  beast::flat_buffer buf_;
  Deadline deadline_ = Deadline::none;
  std::optional<IdleConnections::Ticket> idle_;  // while waiting for a request
};

}  // namespace

asio::awaitable<void> serveConnection(std::shared_ptr<const SessionShared> shared, tcp::socket socket) {
  HandlerThreads& threads = *shared->threads;
  try {
    auto connection = std::make_shared<Connection>(std::move(shared), std::move(socket));
    co_await connection->serve();
  } catch (const std::exception& e) {
    threads.failed(std::string("a connection ended: ") + e.what());
  } catch (...) {
    threads.failed("a connection ended: an exception of unknown type");
  }
}

}  // namespace orv
