#include "server/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "server/session.hpp"

namespace orv {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The server's threads. Each one either waits on the event loop (doing I/O
// for any connection) or runs one handler. Whenever a handler starts and too
// few threads would be left on the loop, a new thread joins, so a handler
// never waits behind a busy one and slow handlers hold up nothing else; when
// many threads are idle again, the surplus ones end. The pool owns them all:
// one that ended is joined when the next one starts, and the pool's end waits
// for every thread (the loop must have stopped).
class Threads final : public HandlerThreads {
 public:
  Threads(asio::io_context& ioc, int onLoop, Log& log) : ioc_(ioc), want_(onLoop), log_(log) {}
  ~Threads() override {
    std::list<Worker> all;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      all.swap(workers_);
    }
    all.clear();  // joins them
  }

  void start() {
    std::lock_guard lock(mu_);
    for (int i = 0; i < want_; ++i) spawn();
  }

  // After the loop has stopped: waits until the threads on it have ended
  // (threads still in a handler end when it returns).
  void waitForLoop() {
    std::unique_lock lock(mu_);
    ended_.wait(lock, [&] { return onLoop_.load() <= 0; });
  }

 private:
  struct Worker {
    std::atomic<bool> ended{false};
    std::jthread thread;
  };

  void leaveLoop() override {
    if (onLoop_.fetch_sub(1) - 1 < want_) {
      std::lock_guard lock(mu_);
      spawn();
    }
  }

  void backToLoop() override { ++onLoop_; }

  void failed(const std::string& why) override { log_.write("request handler failed:", why); }

  // The caller holds mu_.
  void spawn() {
    if (stopping_) return;
    std::list<Worker> done;
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->ended.load()) done.splice(done.end(), workers_, it);
      it = next;
    }
    ++onLoop_;
    Worker& w = workers_.emplace_back();
    w.thread = std::jthread([this, &w] {
      loop();
      w.ended = true;
    });
  }  // `done` joins the threads that ended

  // True, and this thread no longer counted, when more threads wait on the
  // loop than it keeps.
  bool leaveAsSurplus() {
    int n = onLoop_.load();
    while (n > want_ + kSpare) {
      if (onLoop_.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
  }

  void loop() {
    for (;;) {
      ioc_.run_one();
      const bool surplus = leaveAsSurplus();
      if (surplus || ioc_.stopped()) {
        std::lock_guard lock(mu_);
        if (!surplus) --onLoop_;
        ended_.notify_all();
        return;
      }
    }
  }

  static constexpr int kSpare = 2;  // idle threads kept beyond the loop's own
  asio::io_context& ioc_;
  const int want_;
  Log& log_;
  std::mutex mu_;
  std::condition_variable ended_;
  std::atomic<int> onLoop_{0};
  bool stopping_ = false;
  std::list<Worker> workers_;  // stable addresses for the threads' flags
};

auto withError(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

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
  Server(Routes routes, Log& log, ServerOptions opt) : log_(log) {
    int n = opt.ioThreads;
    if (n <= 0) n = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 4);
    threads_.emplace(ioc_, n, log);
    shared_ = std::make_shared<SessionShared>(SessionShared{std::move(routes), opt.headerDeadline, &*threads_});
  }
  ~Server() override {
    stop();
    threads_.reset();  // waits for the handlers still running
  }

  Result<> adopt(int fd) {
    error_code ec;
    acceptor_.emplace(ioc_);
    acceptor_->assign(tcp::v6(), fd, ec);
    if (ec) return fail("cannot serve on the socket: " + ec.message());
    auto ep = acceptor_->local_endpoint(ec);
    if (!ec && ep.address().is_v4()) {
      const int native = acceptor_->release(ec);
      acceptor_->assign(tcp::v4(), native, ec);
    }
    if (ec) return fail("cannot serve on the socket: " + ec.message());
    port_ = ep.port();
    return {};
  }

  void run() {
    asio::co_spawn(ioc_, acceptLoop(), [](std::exception_ptr) {});
    threads_->start();
  }

  int port() const override { return port_; }

  void stop() override {
    if (stopped_.exchange(true)) return;
    ioc_.stop();
    threads_->waitForLoop();
    acceptor_.reset();  // closes the socket
  }

 private:
  asio::awaitable<void> acceptLoop() {
    for (;;) {
      error_code ec;
      auto strand = asio::make_strand(ioc_);
      tcp::socket s = co_await acceptor_->async_accept(strand, withError(ec));
      if (ec) {
        if (!passingAcceptError(ec)) {
          log_.write("serving ended:", ec.message());
          co_return;
        }
        asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
        co_await pause.async_wait(withError(ec));
        continue;
      }
      auto ex = s.get_executor();
      asio::co_spawn(ex, serveConnection(shared_, std::move(s)), [](std::exception_ptr) {});
    }
  }

  Log& log_;
  asio::io_context ioc_;  // first: outlives everything that uses it
  std::optional<Threads> threads_;
  std::optional<tcp::acceptor> acceptor_;
  std::shared_ptr<const SessionShared> shared_;
  int port_ = 0;
  std::atomic<bool> stopped_{false};
};

}  // namespace

Result<std::unique_ptr<HttpServer>> HttpServer::start(int listenFd, Routes routes, Log& log, ServerOptions opt) {
  auto s = std::make_unique<Server>(std::move(routes), log, opt);
  if (auto adopted = s->adopt(listenFd); !adopted) return fail(adopted.error());
  s->run();
  return std::unique_ptr<HttpServer>(std::move(s));
}

}  // namespace orv
