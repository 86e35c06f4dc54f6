#include "server/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "server/session.hpp"

namespace orv {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Contexts = std::vector<std::unique_ptr<asio::io_context>>;

// The server's threads. Each I/O context always has one thread running its
// event loop, its owner. Blocking work is carried out by the thread that read
// the request: a free thread first takes over the context's loop (a waiting
// one, or a new one up to the most the server runs), so no connection waits
// for it; afterwards the thread, no longer an owner, is free. When the most
// threads are all busy, blocking work waits in a queue, holding no thread,
// for the next free one. A free thread beyond the spare ones ends once it has
// had nothing to do for the linger time, so after a burst the count returns
// to its idle level. The pool owns every thread: one that ended is joined by
// the next that starts or ends, and the pool's end joins them all.
class Threads final : public BlockingPool {
 public:
  Threads(Contexts& contexts, const ServerOptions& opt, Log& log)
      : slots_(contexts.size()), most_(std::max<int>(opt.maxThreads, static_cast<int>(contexts.size()) + kSpare)),
        linger_(opt.threadLinger), log_(log) {
    for (std::size_t i = 0; i < contexts.size(); ++i) slots_[i].context = contexts[i].get();
  }
  ~Threads() override {
    std::list<Worker> all;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      wakeAll();
      all.swap(workers_);
    }
    all.clear();  // joins them
    jobs_.clear();
  }

  void start() {
    std::lock_guard lock(mu_);
    for (std::size_t c = 0; c < slots_.size(); ++c) spawn(c);
    for (int i = 0; i < kSpare; ++i) spawn(std::nullopt);
  }

  // After the contexts have stopped: wakes the free threads and waits until
  // no thread runs an event loop any more, but for those in blocking work.
  void stop() {
    std::unique_lock lock(mu_);
    stopping_ = true;
    wakeAll();
    ended_.wait(lock, [&] { return looping_ == blocking_; });
  }

  bool runHere(std::size_t context) override {
    Slot& slot = slots_[context];
    if (slot.owner.load() != std::this_thread::get_id()) return true;  // already off the loop
    std::unique_lock lock(mu_);
    if (stopping_) return true;
    Worker* next = takeFree();
    if (!next) next = spawn(context);
    if (!next) return false;
    next->assigned = context;
    slot.owner.store(next->thread.get_id());
    ++blocking_;
    lock.unlock();
    next->wake.notify_one();
    return true;
  }

  void queue(std::function<void()> job) override {
    std::unique_lock lock(mu_);
    jobs_.push_back(std::move(job));
    if (Worker* free = takeFree()) {
      lock.unlock();
      free->wake.notify_one();
    } else {
      spawn(std::nullopt);
    }
  }

 private:
  struct Slot {
    asio::io_context* context = nullptr;
    std::atomic<std::thread::id> owner;
  };
  struct Worker {
    std::jthread thread;
    std::condition_variable wake;
    std::optional<std::size_t> assigned;  // the context whose loop it is to take over
    bool ended = false;
  };

  // The caller holds mu_.
  Worker* takeFree() {
    if (free_.empty()) return nullptr;
    Worker* w = free_.back();  // the one that waited least: its stack is still warm
    free_.pop_back();
    return w;
  }

  // The caller holds mu_.
  void wakeAll() {
    for (Worker* w : free_) w->wake.notify_one();
    free_.clear();
  }

  // The caller holds mu_. A new thread, owning the context when one is given;
  // none when the most threads run already or no thread can be started.
  Worker* spawn(std::optional<std::size_t> context) {
    if (stopping_ || total_ >= most_) return nullptr;
    std::list<Worker> done = takeEnded();
    Worker& w = workers_.emplace_back();
    w.assigned = context;
    try {
      w.thread = std::jthread([this, &w] { work(w); });
    } catch (const std::system_error& e) {
      workers_.pop_back();
      log_.write("cannot start a server thread:", e.what());
      return nullptr;
    }
    if (context) slots_[*context].owner.store(w.thread.get_id());
    ++total_;
    return &w;
  }  // `done` joins the threads that ended

  // The caller holds mu_.
  std::list<Worker> takeEnded() {
    std::list<Worker> done;
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (it->ended) done.splice(done.end(), workers_, it);
      it = next;
    }
    return done;
  }

  // A thread's life: the loop of the context it owns, queued work, or waiting
  // to be one of these, until the server stops or it is a spare too many.
  void work(Worker& self) {
    std::unique_lock lock(mu_);
    for (;;) {
      if (self.assigned) {
        const std::size_t context = *self.assigned;
        self.assigned.reset();
        ++looping_;
        lock.unlock();
        const bool gaveAway = runLoop(context);
        lock.lock();
        --looping_;
        if (gaveAway) --blocking_;
        ended_.notify_all();
        continue;
      }
      if (stopping_) break;
      if (!jobs_.empty()) {
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        continue;
      }
      free_.push_back(&self);
      const bool woken = self.wake.wait_for(lock, linger_, [&] { return self.assigned || !jobs_.empty() || stopping_; });
      std::erase(free_, &self);
      if (!woken && static_cast<int>(free_.size()) >= kSpare) break;  // a spare too many
    }
    --total_;
    std::list<Worker> done = takeEnded();  // joined as this thread ends
    self.ended = true;
    ended_.notify_all();
    lock.unlock();
  }

  // Runs the context's event loop while this thread owns it; true when it
  // gave the loop away to carry out blocking work.
  bool runLoop(std::size_t context) {
    Slot& slot = slots_[context];
    const auto me = std::this_thread::get_id();
    while (slot.owner.load(std::memory_order_acquire) == me) {
      try {
        if (slot.context->run_one() == 0) return false;  // stopped
      } catch (const std::exception& e) {
        log_.write("server thread:", e.what());  // never meant to happen; the loop goes on
      }
    }
    return true;
  }

  static constexpr int kSpare = 2;  // free threads kept for blocking work
  std::vector<Slot> slots_;
  const int most_;
  const std::chrono::milliseconds linger_;
  Log& log_;
  std::mutex mu_;
  std::condition_variable ended_;
  int total_ = 0;     // threads alive
  int looping_ = 0;   // threads inside an event loop's turn
  int blocking_ = 0;  // of those, the ones that gave the loop away
  bool stopping_ = false;
  std::vector<Worker*> free_;              // waiting for work
  std::deque<std::function<void()>> jobs_;  // blocking work waiting for a thread
  std::list<Worker> workers_;              // stable addresses for the threads' state
};

using ContextExecutor = asio::io_context::executor_type;
using Acceptor = asio::basic_socket_acceptor<tcp, ContextExecutor>;

auto withError(error_code& ec) { return asio::redirect_error(asio::use_awaitable_t<ContextExecutor>{}, ec); }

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
    for (int i = 0; i < n; ++i) {
      contexts_.push_back(std::make_unique<asio::io_context>());
      keepRunning_.emplace_back(asio::make_work_guard(*contexts_.back()));
    }
    threads_.emplace(contexts_, opt, log);
    shared_ = std::make_shared<SessionShared>(SessionShared{std::move(routes), opt, &*threads_, &connections_, &log});
  }
  ~Server() override {
    stop();
    threads_.reset();  // waits for the blocking work still running
  }

  Result<> adopt(int fd) {
    error_code ec;
    acceptor_.emplace(contexts_[0]->get_executor());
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
    asio::co_spawn(*contexts_[0], acceptLoop(), asio::detached);
    threads_->start();
  }

  int port() const override { return port_; }

  void stop() override {
    if (stopped_.exchange(true)) return;
    for (auto& c : contexts_) c->stop();
    threads_->stop();
    acceptor_.reset();  // closes the socket
  }

 private:
  // Accepts connections, each on the next I/O context in turn.
  asio::awaitable<void, ContextExecutor> acceptLoop() {
    for (std::size_t turn = 0;; ++turn) {
      error_code ec;
      const std::size_t context = turn % contexts_.size();
      ConnectionExecutor strand = asio::make_strand(*contexts_[context]);
      ConnectionSocket s = co_await acceptor_->async_accept(strand, withError(ec));
      if (ec) {
        if (!passingAcceptError(ec)) {
          log_.write("serving ended:", ec.message());
          co_return;
        }
        // Out of descriptors: the connection closable the longest makes room.
        const bool room = isDescriptorShortage(ec) && connections_.closeOldest();
        asio::basic_waitable_timer<std::chrono::steady_clock, asio::wait_traits<std::chrono::steady_clock>,
                                   ContextExecutor>
            pause(acceptor_->get_executor(), std::chrono::milliseconds(room ? 10 : 100));
        co_await pause.async_wait(withError(ec));
        continue;
      }
      asio::co_spawn(strand, serveConnection(shared_, std::move(s), context), asio::detached);
    }
  }

  Log& log_;
  Connections connections_;  // first: outlives every connection
  Contexts contexts_;        // then: outlive everything that uses them
  std::vector<asio::executor_work_guard<ContextExecutor>> keepRunning_;
  std::optional<Threads> threads_;
  std::optional<Acceptor> acceptor_;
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
