/*
 * Passes messages and writes from many threads to one consumer under a single mutex. Messages are
 * moved into a bounded queue, while a write stays on its caller's stack and is queued by pointer.
 * The caller sleeps until the loop completes the write or closing the inbox fails it.
 */
#include "hostrun/dispatch_inbox.h"

#include <iterator>
#include <utility>

namespace marram::hostrun {

namespace {

constexpr std::string_view kStopped = "capture engine stopped";

}  // namespace

bool DispatchInbox::Push(std::vector<serialio::Tagged>& messages, const std::stop_token& stop) {
  std::size_t queued = 0;
  while (queued < messages.size()) {
    {
      std::unique_lock lock(mu_);
      if (!room_.wait(lock, stop, [&] { return closed_ || messages_.size() < capacity_; }) || closed_) {
        return false;
      }
      // With capacity 4 and 3 waiting, a push of 3 queues one, then waits for room for the other
      // two.
      while (queued < messages.size() && messages_.size() < capacity_) {
        messages_.push_back(std::move(messages[queued++]));
      }
    }
    wake_.notify_one();
  }
  return true;
}

Status DispatchInbox::Run(const std::function<void(store::Writer&)>& work) {
  Write write(work);
  std::unique_lock lock(mu_);
  if (closed_) {
    return Fail(std::string(kStopped));
  }
  writes_.push_back(&write);
  wake_.notify_one();
  // The wait takes no stop token: returning early would leave the loop with a pointer to a dead
  // `write`.
  finished_.wait(lock, [&] { return write.done_; });
  return write.outcome_;
}

bool DispatchInbox::Next(std::optional<std::chrono::steady_clock::time_point> deadline, const std::stop_token& stop,
                         std::vector<Write*>& writes, std::vector<serialio::Tagged>& messages) {
  std::unique_lock lock(mu_);
  const auto ready = [&] { return !writes_.empty() || !messages_.empty(); };
  const bool arrived = deadline ? wake_.wait_until(lock, stop, *deadline, ready) : wake_.wait(lock, stop, ready);
  if (!arrived || stop.stop_requested()) {
    return false;
  }
  // Messages stay queued when writes are taken, and a later call picks them up.
  if (!writes_.empty()) {
    writes.insert(writes.end(), writes_.begin(), writes_.end());
    writes_.clear();
    return true;
  }
  messages.insert(messages.end(), std::make_move_iterator(messages_.begin()), std::make_move_iterator(messages_.end()));
  messages_.clear();
  lock.unlock();
  room_.notify_all();
  return true;
}

void DispatchInbox::Complete(Write& write) {
  {
    std::lock_guard lock(mu_);
    write.done_ = true;
  }
  // Once the lock is released the caller may return and destroy `write`, so it isn't touched here.
  finished_.notify_all();
}

void DispatchInbox::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    // This reaches queued writes only; one already taken by Next still needs Complete.
    for (Write* write : writes_) {
      write->outcome_ = Fail(std::string(kStopped));
      write->done_ = true;
    }
    writes_.clear();
  }
  room_.notify_all();
  finished_.notify_all();
}

}  // namespace marram::hostrun
