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
// few threads would be left on the loop, a new thread joins, up to the most
// the server runs; beyond that, requests wait on the loop until a handler
// ends. A thread beyond the idle level ends once it has had nothing to do for
// the linger time, so after any burst the count returns to that level. The
// pool owns every thread: one that ended is joined by the next that starts or
// ends, and the pool's end waits for them all (the loop must have stopped).
class Threads final : public HandlerThreads {
 public:
  Threads(asio::io_context& ioc, int onLoop, const ServerOptions& opt, Log& log)
      : ioc_(ioc), want_(onLoop), idleLevel_(onLoop + kSpare), most_(std::max(opt.maxThreads, idleLevel_)),
        linger_(opt.threadLinger), log_(log) {}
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
    while (total_ < idleLevel_) spawn();
  }

  // After the loop has stopped: waits until the threads on it have ended
  // (threads still in a handler end when it returns).
  void waitForLoop() {
    std::unique_lock lock(mu_);
    ended_.wait(lock, [&] { return total_ == busy_; });
  }

  std::optional<Reply> run(const std::function<std::optional<Reply>()>& work) override {
    enterHandler();
    struct Leave {
      Threads& threads;
      ~Leave() { threads.leaveHandler(); }
    } leave{*this};
    return work();
  }

  void failed(const std::string& what) override { log_.write(what); }

 private:
  struct Worker {
    std::atomic<bool> ended{false};
    std::jthread thread;
  };

  void enterHandler() {
    std::lock_guard lock(mu_);
    ++busy_;
    if (total_ - busy_ < want_ && total_ < most_) spawn();
  }

  void leaveHandler() {
    std::lock_guard lock(mu_);
    --busy_;
  }

  // The caller holds mu_.
  bool surplus() const { return total_ - busy_ > idleLevel_; }

  // The caller holds mu_. When no thread can be started, the handler still
  // runs, and fewer threads wait on the loop meanwhile.
  void spawn() {
    if (stopping_) return;
    std::list<Worker> done = takeEnded();
    Worker& w = workers_.emplace_back();
    try {
      w.thread = std::jthread([this, &w] { loop(w); });
    } catch (const std::system_error& e) {
      workers_.pop_back();
      log_.write("cannot start a server thread:", e.what());
      return;
    }
    ++total_;
  }  // `done` joins the threads that ended

  // The caller holds mu_.
  std::list<Worker> takeEnded() {
    std::list<Worker> done;
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->ended.load()) done.splice(done.end(), workers_, it);
      it = next;
    }
    return done;
  }

  // Runs the event loop until it stops, or until this thread is beyond the
  // idle level and has waited the linger time for work in vain.
  void loop(Worker& self) {
    for (;;) {
      bool waitBriefly = false;
      {
        std::lock_guard lock(mu_);
        waitBriefly = surplus();
      }
      std::size_t ran = 1;
      try {
        ran = waitBriefly ? ioc_.run_one_for(linger_) : ioc_.run_one();
      } catch (const std::exception& e) {
        log_.write("server thread:", e.what());  // never meant to happen; the loop goes on
      }
      std::list<Worker> done;
      std::lock_guard lock(mu_);
      if (ioc_.stopped() || (ran == 0 && surplus())) {
        --total_;
        done = takeEnded();  // joined as this thread ends
        self.ended = true;
        ended_.notify_all();
        return;
      }
    }
  }

  static constexpr int kSpare = 2;  // idle threads kept beyond the loop's own
  asio::io_context& ioc_;
  const int want_;
  const int idleLevel_;
  const int most_;
  const std::chrono::milliseconds linger_;
  Log& log_;
  std::mutex mu_;
  std::condition_variable ended_;
  int total_ = 0;  // threads alive
  int busy_ = 0;   // threads in a handler
  bool stopping_ = false;
  std::list<Worker> workers_;  // stable addresses for the threads' flags
};

auto withError(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

bool isDescriptorShortage(const error_code& ec) {
  return ec == asio::error::no_descriptors ||
         (ec.category() == boost::system::system_category() &&
          ec.value() == static_cast<int>(std::errc::too_many_files_open_in_system));
}

bool passingAcceptError(const error_code& ec) {
  if (isDescriptorShortage(ec) || ec == asio::error::connection_aborted || ec == asio::error::no_buffer_space ||
      ec == asio::error::no_memory || ec == asio::error::interrupted)
    return true;
  return ec.category() == boost::system::system_category() &&
         ec.value() == static_cast<int>(std::errc::protocol_error);
}

class Server final : public HttpServer {
 public:
  Server(Routes routes, Log& log, ServerOptions opt) : log_(log) {
    int n = opt.ioThreads;
    if (n <= 0) n = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 4);
    threads_.emplace(ioc_, n, opt, log);
    shared_ = std::make_shared<SessionShared>(SessionShared{std::move(routes), opt, &*threads_, &idle_});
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
        // Out of descriptors: the connection idle the longest makes room.
        const bool room = isDescriptorShortage(ec) && idle_.closeOldest();
        asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(room ? 10 : 100));
        co_await pause.async_wait(withError(ec));
        continue;
      }
      auto ex = s.get_executor();
      asio::co_spawn(ex, serveConnection(shared_, std::move(s)), [](std::exception_ptr) {});
    }
  }

  Log& log_;
  asio::io_context ioc_;  // first: outlives everything that uses it
  IdleConnections idle_;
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
