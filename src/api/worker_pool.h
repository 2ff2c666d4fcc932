#pragma once

// Threads that run blocking tasks (request handlers), kept for reuse. A task
// goes to an idle thread, or to a new thread when none is idle, so it never
// waits for another task to finish; at most `maxIdle` threads stay waiting
// for work, the others end after their task.
//
// Thread-safe.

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
  explicit WorkerPool(std::size_t maxIdle);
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

  const std::size_t maxIdle_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  Threads running_;
  std::vector<std::thread> ended_;
};

}  // namespace marram::api
