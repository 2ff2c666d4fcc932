#pragma once

// Threads that run blocking tasks (request handlers), kept for reuse. A task
// goes to an idle thread, or to a new thread when none is idle, so it never
// waits for another task to finish. A thread left idle for `idleLife` ends:
// under steady load the threads stay, after a burst they go.
//
// Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace marram::api {

class WorkerPool {
 public:
  explicit WorkerPool(std::chrono::milliseconds idleLife);
  // Waits for the tasks under way to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task` on a thread of the pool. False, with the task dropped, when
  // no thread could be started (the system is out of threads).
  // REQUIRES: `task` does not throw.
  bool Run(std::function<void()> task);

 private:
  using Threads = std::list<std::thread>;

  void work(Threads::iterator self, std::function<void()> task);
  // Joins the threads that have ended. REQUIRES: mu_ not held.
  void joinEnded();

  const std::chrono::milliseconds idleLife_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  Threads running_;
  std::vector<std::thread> ended_;
};

}  // namespace marram::api
