#include "server/workers.hpp"

#include <thread>

namespace orv {

Workers& handlerThreads() {
  static Workers* w = new Workers(4, std::chrono::seconds(30));  // never ends, so never destroyed
  return *w;
}

void Workers::submit(std::function<void()> job) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  // Every queued job needs an idle thread of its own; otherwise start one.
  if (jobs_.size() <= static_cast<std::size_t>(idle_)) {
    wake_.notify_one();
    return;
  }
  ++threads_;
  std::thread([this] { loop(); }).detach();
}

void Workers::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what the job holds is released outside the lock
      lock.lock();
      continue;
    }
    ++idle_;
    const bool woken = wake_.wait_for(lock, idleLimit_, [&] { return !jobs_.empty(); });
    --idle_;
    if (!woken && threads_ > keep_) break;
  }
  --threads_;
}

}  // namespace orv
