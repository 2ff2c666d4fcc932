#pragma once

// A one-shot signal: raised once, never reset. Raising again is harmless.
// Any number of threads may wait for it. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <utility>

namespace marram {

class OneShot {
 public:
  void Raise() {
    {
      std::lock_guard lock(mu_);
      raised_ = true;
    }
    cv_.notify_all();
  }

  bool Raised() const {
    std::lock_guard lock(mu_);
    return raised_;
  }

  void Wait() const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return raised_; });
  }

  // True when the signal was raised before `stop` was requested.
  bool Wait(std::stop_token stop) const {
    std::unique_lock lock(mu_);
    return cv_.wait(lock, std::move(stop), [&] { return raised_; });
  }

  // True when the signal was raised within `timeout`.
  template <typename Rep, typename Period>
  bool WaitFor(std::chrono::duration<Rep, Period> timeout) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return raised_; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  bool raised_ = false;
};

// Sleeps for `duration` unless `stop` is requested first; true when the full
// time elapsed.
bool SleepFor(std::chrono::nanoseconds duration, const std::stop_token& stop);

}  // namespace marram
