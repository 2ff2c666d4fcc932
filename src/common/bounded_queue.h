#pragma once

// A first-in first-out queue with a fixed capacity, shared between threads.
// Producers choose between a waiting offer (Push) and a non-waiting one
// (TryPush); consumers wait in Pop. Close ends the queue: offers fail at once,
// and Pop drains what is left before reporting the end. Thread-safe.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace marram {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Queues the value if there is room; false when the queue is full or closed.
  bool TryPush(T value) {
    {
      std::lock_guard lock(mu_);
      if (closed_ || items_.size() >= capacity_) {
        return false;
      }
      items_.push_back(std::move(value));
    }
    notEmpty_.notify_one();
    return true;
  }

  // Waits for room and queues the value. False when the queue was closed, or
  // `stop` was requested, before room appeared; the value is then dropped.
  bool Push(T value, std::stop_token stop = {}) {
    {
      std::unique_lock lock(mu_);
      if (!notFull_.wait(lock, std::move(stop), [&] { return closed_ || items_.size() < capacity_; }) || closed_) {
        return false;
      }
      items_.push_back(std::move(value));
    }
    notEmpty_.notify_one();
    return true;
  }

  // Waits for a value. Empty once the queue is closed and drained, or when
  // `stop` is requested first.
  std::optional<T> Pop(std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    if (!notEmpty_.wait(lock, std::move(stop), [&] { return closed_ || !items_.empty(); }) || items_.empty()) {
      return std::nullopt;
    }
    return TakeFront(lock);
  }

  // Queues `items` in order, taking the lock and waking a consumer once for
  // all of them. When the queue is full an item is given up, unless
  // `mustWait(item)` says to wait for room for it; the given-up items are
  // then passed to `givenUp`, in order, after the lock is released. False
  // when the queue was closed, or `stop` requested, before every item was
  // placed (the rest are dropped without notice). Queued items are moved
  // from.
  template <typename MustWait, typename GivenUp>
  bool PushAll(std::vector<T>& items, MustWait&& mustWait, GivenUp&& givenUp, std::stop_token stop = {}) {
    std::vector<std::size_t> dropped;
    bool placedAll = true;
    {
      std::unique_lock lock(mu_);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!closed_ && items_.size() >= capacity_) {
          if (!mustWait(items[i])) {
            dropped.push_back(i);
            continue;
          }
          notEmpty_.notify_one();  // what is queued so far makes room
          if (!notFull_.wait(lock, stop, [&] { return closed_ || items_.size() < capacity_; })) {
            placedAll = false;
            break;
          }
        }
        if (closed_) {
          placedAll = false;
          break;
        }
        items_.push_back(std::move(items[i]));
      }
    }
    notEmpty_.notify_one();
    for (const std::size_t i : dropped) {
      givenUp(items[i]);
    }
    return placedAll;
  }

  // Waits for a value, then takes every value queued, in order, appending
  // them to `out`. False once the queue is closed and drained, or when
  // `stop` is requested first. One wake-up and one lock for however many
  // values the producers queued meanwhile.
  bool PopAll(std::vector<T>& out, std::stop_token stop = {}) {
    {
      std::unique_lock lock(mu_);
      if (!notEmpty_.wait(lock, std::move(stop), [&] { return closed_ || !items_.empty(); }) || items_.empty()) {
        return false;
      }
      out.insert(out.end(), std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()));
      items_.clear();
    }
    notFull_.notify_all();
    return true;
  }

  // Takes a value if one is queued, without waiting.
  std::optional<T> TryPop() {
    std::unique_lock lock(mu_);
    if (items_.empty()) {
      return std::nullopt;
    }
    return TakeFront(lock);
  }

  // Ends the queue; idempotent. Waiting producers and consumers wake up.
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  std::size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

  std::size_t Capacity() const { return capacity_; }

 private:
  T TakeFront(std::unique_lock<std::mutex>& lock) {
    T value = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    notFull_.notify_one();
    return value;
  }

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable_any notEmpty_;
  std::condition_variable_any notFull_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace marram
