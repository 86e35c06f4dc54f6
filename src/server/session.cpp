#include "server/session.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/status.hpp>

#include <array>
#include <charconv>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace orv {

void Connections::join(Member& m) {
  std::lock_guard lock(mu_);
  m.next_ = first_;
  if (first_) first_->previous_ = &m;
  first_ = &m;
}

void Connections::leave(Member& m) {
  std::lock_guard lock(mu_);
  if (m.previous_) m.previous_->next_ = m.next_;
  if (m.next_) m.next_->previous_ = m.previous_;
  if (first_ == &m) first_ = m.next_;
  m.previous_ = m.next_ = nullptr;
}

bool Connections::closeOldest() {
  // Let go of after the lock: it may be the connection's last owner, whose end leaves the list.
  std::shared_ptr<void> closing;
  std::lock_guard lock(mu_);
  // Candidates oldest first, until one is not already going away.
  for (;;) {
    Member* oldest = nullptr;
    Clock::rep oldestSince = 0;
    for (Member* m = first_; m; m = m->next_) {
      const Clock::rep since = m->since_.load(std::memory_order_relaxed);
      if (since == Member::kBusy || (oldest && since >= oldestSince)) continue;
      oldest = m;
      oldestSince = since;
    }
    if (!oldest) return false;
    closing = oldest->closeSoon();
    if (closing) return true;
    oldest->busy();  // going away: no candidate any more
  }
}

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Executor = ConnectionExecutor;
using Timer = asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>, Executor>;
template <class T>
using Task = asio::awaitable<T, Executor>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 16384;
constexpr std::size_t kDrainLimit = 1 << 20;
constexpr auto kDrainTime = std::chrono::seconds(2);

auto withError(error_code& ec) { return asio::redirect_error(asio::use_awaitable_t<Executor>{}, ec); }

// In the coroutines below, objects with destructors are never created as
// temporaries inside a co_await expression (GCC 12 may destroy those twice):
// they are named first.

Request peerOf(const ConnectionSocket& sock) {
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

void appendNumber(std::string& out, std::uint64_t n) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

void appendField(std::string& out, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  out.append(name);
  out.append(": ");
  out.append(value);
  out.append("\r\n");
}

// Statuses whose answers never carry a body.
bool bodiless(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// The status line and header fields of an answer.
void writeHead(std::string& out, const SendAnswer& a) {
  const Reply& r = a.reply;
  out.clear();
  out.append("HTTP/");
  appendNumber(out, a.version / 10);
  out.push_back('.');
  appendNumber(out, a.version % 10);
  out.push_back(' ');
  appendNumber(out, static_cast<unsigned>(r.status));
  out.push_back(' ');
  const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(r.status)));
  out.append(reason.data(), reason.size());
  out.append("\r\n");
  appendField(out, "Content-Type", r.contentType);
  appendField(out, "Cache-Control", r.cacheControl);
  appendField(out, "ETag", r.etag);
  appendField(out, "Location", r.location);
  if (a.version >= 11 && a.after != After::keepOpen) out.append("Connection: close\r\n");
  if (a.version < 11 && a.after == After::keepOpen) out.append("Connection: keep-alive\r\n");
  if (!bodiless(r.status)) {
    out.append("Content-Length: ");
    appendNumber(out, r.body.size());  // a HEAD answer names the length it would have
    out.append("\r\n");
  }
  out.append("\r\n");
}

void writeContinue(std::string& out, unsigned version) {
  out.assign(version < 11 ? "HTTP/1.0" : "HTTP/1.1");
  out.append(" 100 Continue\r\n\r\n");
}

// The deadline a connection runs under.
enum class Deadline { none, header, idle, body, write, drain };

class Connection final : public std::enable_shared_from_this<Connection>, public Connections::Member {
 public:
  Connection(std::shared_ptr<const SessionShared> shared, ConnectionSocket socket, std::size_t context)
      : shared_(std::move(shared)), socket_(std::move(socket)), timer_(socket_.get_executor()), context_(context),
        front_(shared_->routes, peerOf(socket_)), started_(Clock::now()) {
    error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    socket_.set_option(asio::socket_base::keep_alive(true), ec);  // finds peers that vanished
    socket_.non_blocking(true, ec);  // answers are written at once when the socket takes them
    setDeadline(Deadline::header, shared_->options.headerDeadline);
    closable(started_);  // until its first request is in
    shared_->connections->join(*this);
  }
  ~Connection() { shared_->connections->leave(*this); }

  // Serves the connection's requests until it closes, fails or must close:
  // the front says what to read, what to answer and what to write.
  Task<void> serve() {
    for (;;) {
      std::string_view bytes(static_cast<const char*>(buf_.data().data()), buf_.size());
      const std::size_t had = bytes.size();
      FrontStep step = front_.advance(bytes);
      buf_.consume(had - bytes.size());
      if (const auto* more = std::get_if<ReadMore>(&step)) {
        const bool read = co_await readMore(more->wait);
        if (!read) co_return;
      } else if (const auto* ready = std::get_if<Ready>(&step)) {
        Outcome outcome = co_await decide(*ready);
        if (!outcome.failure.empty()) shared_->log->write(outcome.failure);
        front_.decided(std::move(outcome.verdict));
      } else if (const auto* proceed = std::get_if<SendContinue>(&step)) {
        writeContinue(head_, proceed->version);
        const bool sent = co_await send(asio::buffer(head_), asio::const_buffer());
        if (!sent) co_return;
      } else {
        auto& answer = std::get<SendAnswer>(step);
        writeHead(head_, answer);
        const bool withBody = !answer.head && !bodiless(answer.reply.status);
        const auto body = withBody ? asio::buffer(answer.reply.body) : asio::const_buffer();
        const bool sent = co_await send(asio::buffer(head_), body);
        if (!sent) co_return;
        if (answer.after != After::keepOpen) {
          co_await closeAfterAnswer(answer.after == After::drainThenClose);
          co_return;
        }
      }
    }
  }

  // Closes the connection when its deadline has passed; a deadline that moved
  // later is waited for again.
  static Task<void> watch(std::shared_ptr<Connection> self) {
    for (;;) {
      error_code ec;
      co_await self->timer_.async_wait(withError(ec));
      if (self->ended_) co_return;
      if (self->deadline_ <= Clock::now()) {
        self->socket_.close(ec);
        co_return;
      }
      self->armedFor_ = self->deadline_;
      self->timer_.expires_at(self->armedFor_);
    }
  }

  // Ends the watch; the connection goes once nothing holds it.
  void end() {
    ended_ = true;
    timer_.cancel();
    error_code ec;
    socket_.close(ec);
  }

 private:
  // Reads what has come within the wait's deadline. False when the connection ends.
  Task<bool> readMore(Wait wait) {
    const ServerOptions& o = shared_->options;
    switch (wait) {
      case Wait::firstRequest:
      case Wait::header: setDeadline(Deadline::header, o.headerDeadline); break;
      case Wait::nextRequest: setDeadline(Deadline::idle, o.idleTimeout); break;
      case Wait::body: setDeadline(Deadline::body, o.bodyDeadline); break;
    }
    // A connection waiting for a request, or not through its first, may be
    // closed when descriptors run short.
    if (wait == Wait::nextRequest) {
      closable(Clock::now());
    } else if (!requestIn_ && wait != Wait::body) {
      closable(started_);
    }
    error_code ec;
    const auto room = buf_.prepare(kReadSize);
    const std::size_t n = co_await socket_.async_read_some(room, withError(ec));
    if (requestIn_ || wait == Wait::body) busy();
    if (ec) co_return false;
    buf_.commit(n);
    co_return true;
  }

  // The outcome for a ready request: at once when nothing waits, else on this
  // thread when the pool has room (another takes over the event loop), else
  // from the pool's next free thread.
  Task<Outcome> decide(const Ready& ready) {
    busy();
    requestIn_ = true;
    clearDeadline();
    if (auto now = answerAtOnce(shared_->routes, ready)) co_return std::move(*now);
    if (shared_->pool->runHere(context_)) co_return answerRequest(shared_->routes, ready);
    Outcome queued = co_await onPool(ready);
    co_return queued;
  }

  Task<Outcome> onPool(const Ready& ready) {
    auto start = [shared = shared_, ready](auto handler) {
      auto held = std::make_shared<decltype(handler)>(std::move(handler));
      shared->pool->queue([shared, ready, held] {
        Outcome out = answerRequest(shared->routes, ready);
        auto executor = asio::get_associated_executor(*held);
        asio::post(executor, [held, out = std::move(out)]() mutable { std::move (*held)(std::move(out)); });
      });
    };
    const asio::use_awaitable_t<Executor> token;
    Outcome out = co_await asio::async_initiate<const asio::use_awaitable_t<Executor>, void(Outcome)>(start, token);
    co_return out;
  }

  // Writes both parts: at once when the socket takes them, else as the reader
  // takes them, each wait within the stall limit. False when the connection ends.
  Task<bool> send(asio::const_buffer head, asio::const_buffer body) {
    std::array<asio::const_buffer, 2> parts{head, body};
    std::size_t first = 0;  // the first part not yet written whole
    for (;;) {
      while (first < parts.size() && parts[first].size() == 0) ++first;
      if (first == parts.size()) break;
      error_code ec;
      std::size_t n = socket_.write_some(std::span(parts).subspan(first), ec);
      for (std::size_t i = first; i < parts.size() && n > 0; ++i) {
        const std::size_t taken = std::min(n, parts[i].size());
        parts[i] += taken;
        n -= taken;
      }
      if (!ec) continue;
      if (ec != asio::error::would_block && ec != asio::error::try_again) co_return false;
      setDeadline(Deadline::write, shared_->options.writeStall, true);
      co_await socket_.async_wait(tcp::socket::wait_write, withError(ec));
      if (ec) co_return false;
    }
    clearDeadline();  // the next read sets its own
    co_return true;
  }

  // Closes after an answer. When part of the request was left unread, reads and
  // drops it for a moment first, so the client is not reset before it reads the answer.
  Task<void> closeAfterAnswer(bool unread) {
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (unread) {
      setDeadline(Deadline::drain, kDrainTime);
      std::vector<char> scratch(16384);
      std::size_t total = 0;
      while (total < kDrainLimit) {
        const std::size_t n = co_await socket_.async_read_some(asio::buffer(scratch), withError(ec));
        if (ec) break;
        total += n;
      }
    }
    socket_.close(ec);
  }

  // Starts a deadline unless one of the same kind runs (or `renew`). The timer
  // is touched only when the deadline comes sooner than it is set for.
  template <class Duration>
  void setDeadline(Deadline kind, Duration limit, bool renew = false) {
    if (kind == kind_ && !renew) return;
    kind_ = kind;
    deadline_ = Clock::now() + limit;
    if (deadline_ < armedFor_) {
      armedFor_ = deadline_;
      timer_.expires_at(armedFor_);  // wakes the watch, which sets it again
    }
  }

  void clearDeadline() {
    kind_ = Deadline::none;
    deadline_ = Clock::time_point::max();
  }

  std::shared_ptr<void> closeSoon() override {
    auto self = weak_from_this().lock();
    if (self) {
      asio::post(socket_.get_executor(), [self] {
        if (self->isClosable()) self->end();
      });
    }
    return self;
  }

  std::shared_ptr<const SessionShared> shared_;
  ConnectionSocket socket_;
  Timer timer_;
  const std::size_t context_;
  RequestFront front_;
  beast::flat_buffer buf_;
  std::string head_;  // an answer's status line and fields
  const Clock::time_point started_;
  Deadline kind_ = Deadline::none;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point armedFor_ = Clock::time_point::max();
  bool requestIn_ = false;  // a request's header has come whole
  bool ended_ = false;
};

}  // namespace

asio::awaitable<void, Executor> serveConnection(std::shared_ptr<const SessionShared> shared, ConnectionSocket socket,
                                                std::size_t context) {
  Log& log = *shared->log;
  std::shared_ptr<Connection> connection;
  try {
    connection = std::make_shared<Connection>(std::move(shared), std::move(socket), context);
    const auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, Connection::watch(connection), asio::detached);
    co_await connection->serve();
  } catch (const std::exception& e) {
    log.write("a connection ended:", e.what());
  } catch (...) {
    log.write("a connection ended: an exception of unknown type");
  }
  if (connection) connection->end();
}

}  // namespace orv
