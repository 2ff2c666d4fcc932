#include "api/worker_pool.h"

#include <system_error>
#include <utility>

namespace marram::api {

WorkerPool::WorkerPool(std::chrono::milliseconds idleLife) : idleLife_(idleLife) {}

WorkerPool::~WorkerPool() {
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return running_.empty(); });
  }
  joinEnded();
}

bool WorkerPool::Run(std::function<void()> task) {
  joinEnded();
  std::lock_guard lock(mu_);
  if (idle_ > tasks_.size()) {
    tasks_.push_back(std::move(task));
    changed_.notify_one();
    return true;
  }
  running_.emplace_back();
  const auto self = std::prev(running_.end());
  try {
    // The thread takes mu_ before it touches its own entry, so it waits
    // until the entry holds it.
    *self = std::thread([this, self, task = std::move(task)]() mutable { work(self, std::move(task)); });
  } catch (const std::system_error&) {
    running_.erase(self);
    return false;
  }
  return true;
}

void WorkerPool::work(Threads::iterator self, std::function<void()> task) {
  std::unique_lock lock(mu_, std::defer_lock);
  while (true) {
    task();
    // Let go of what the task holds before waiting for the next.
    task = nullptr;
    lock.lock();
    ++idle_;
    changed_.wait_for(lock, idleLife_, [&] { return stopping_ || !tasks_.empty(); });
    --idle_;
    // Idle too long, or the pool is going away.
    if (tasks_.empty()) {
      break;
    }
    task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
  }
  ended_.push_back(std::move(*self));
  running_.erase(self);
  changed_.notify_all();
}

void WorkerPool::joinEnded() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mu_);
    ended.swap(ended_);
  }
  for (std::thread& thread : ended) {
    thread.join();
  }
}

}  // namespace marram::api
