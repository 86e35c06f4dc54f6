#pragma once
// Threads for request handlers. A job never waits behind a busy one: when no
// thread is idle, a new one starts. Threads idle for a while end, down to a few.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orv {

class Workers {
 public:
  explicit Workers(int keep, std::chrono::seconds idleLimit) : keep_(keep), idleLimit_(idleLimit) {}
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void submit(std::function<void()> job);

 private:
  void loop();
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  int threads_ = 0;
  int idle_ = 0;
  const int keep_;
  const std::chrono::seconds idleLimit_;
};

// The handler threads of the process. They live as long as the process.
Workers& handlerThreads();

}  // namespace orv
