#pragma once
// Background tasks on threads with an owner.
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace orv {

// Waits for the time, or until a stop is requested; true when the whole time passed.
bool waitFor(std::stop_token stop, std::chrono::nanoseconds time);

// Threads for tasks that run on their own (a refresh, a delayed restore). The
// group owns them: a task that ended is joined when the next one starts, and
// destroying the group asks the running ones to stop and waits for them.
class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Starts the task on a thread of its own; nothing once the group is stopping.
  void start(std::function<void(std::stop_token)> task);

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::mutex mu_;
  std::list<Task> tasks_;
  bool stopping_ = false;
};

}  // namespace orv
