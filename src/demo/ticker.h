#pragma once

// Waiting on a beat for the simulation threads, cut short by a stop request.

#include <chrono>
#include <stop_token>

#include "common/signal.h"

namespace marram::demo {

// A steady beat of `period`, the first tick one period after construction.
// A caller that falls behind gets one late tick at once and the missed ones
// are dropped, so the beat never bunches up. One thread at a time.
class Ticker {
 public:
  // REQUIRES: period > 0.
  explicit Ticker(std::chrono::nanoseconds period) : period_(period), next_(Clock::now() + period) {}

  // Waits for the next tick; false when `stop` was requested first.
  bool Wait(const std::stop_token& stop) {
    const Clock::time_point now = Clock::now();
    if (next_ < now) {
      next_ += ((now - next_) / period_) * period_;
    }
    const bool ticked = SleepFor(next_ - now, stop);
    next_ += period_;
    return ticked;
  }

 private:
  using Clock = std::chrono::steady_clock;

  const std::chrono::nanoseconds period_;
  Clock::time_point next_;
};

}  // namespace marram::demo
