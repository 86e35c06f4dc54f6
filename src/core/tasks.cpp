/*
 * Runs each task on its own thread and sets a shared flag when the task returns, so a later start
 * can tell which threads are finished and join just those.
 */
#include "core/tasks.hpp"

#include <atomic>
#include <condition_variable>

namespace orv {

bool waitFor(std::stop_token stop, std::chrono::nanoseconds time) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, stop, time, [] { return false; });
  return !stop.stop_requested();
}

TaskGroup::~TaskGroup() {
  std::list<Task> tasks;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // Joining outside the lock lets a task that calls start meanwhile get the mutex and return,
    // instead of deadlocking.
    tasks.swap(tasks_);
  }
  for (auto& t : tasks) t.thread.request_stop();
  tasks.clear();  // joins every thread
}

void TaskGroup::start(std::function<void(std::stop_token)> task) {
  // Declared before the lock, so it is destroyed after it: finished threads are joined with the
  // mutex free.
  std::list<Task> ended;
  std::lock_guard lock(mu_);
  if (stopping_) return;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    auto next = std::next(it);
    if (it->ended->load()) ended.splice(ended.end(), tasks_, it);
    it = next;
  }
  auto flag = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back({std::jthread([task = std::move(task), flag](std::stop_token stop) {
                      task(stop);
                      flag->store(true);
                    }),
                    flag});
}

}  // namespace orv
