#pragma once

// MixPacer: when each frame of the office mix is due. At a fixed rate frame
// n (counting from 0) is due n / rate seconds after capture started, the
// time that capture was stopped not counted; as fast as the port takes
// them, every frame is due at once. The caller takes the due frames in
// small batches and says how many it got rid of; the rest stay due.
//
// A dongle holds what it captured but could not send yet for a short while
// only: frames overdue by more than kMixBacklog are given up, as the
// device's buffer would drop them.
//
// Not thread-safe; the time is a parameter, so tests drive it.

#include <chrono>
#include <cstdint>

#include "dongle-emulator/mix_plan.h"

namespace marram::emulator {

inline constexpr std::chrono::milliseconds kMixBacklog{250};

class MixPacer {
 public:
  using Clock = std::chrono::steady_clock;

  // REQUIRES: a rate above 0.
  explicit MixPacer(const MixPlan& plan);

  struct Due {
    // The frames [First, First + Count) are due now.
    std::uint64_t First = 0;
    std::uint64_t Count = 0;
    // Frames just before First given up as overdue by this call.
    std::uint64_t GivenUp = 0;
  };

  // The frames due at `now`, at most `limit` of them. Resumes the schedule
  // after a Pause.
  Due Take(Clock::time_point now, std::uint64_t limit);
  // The first `n` frames of the last Take are dealt with.
  void Advance(std::uint64_t n);
  // Capture stopped: the schedule holds still until the next Take.
  void Pause() { paused_ = true; }

  // Every frame of the plan's count is dealt with.
  bool Finished() const { return plan_.Count && next_ >= *plan_.Count; }
  // When the frame after those dealt with is due; now or earlier when it is
  // due already (always, as fast as the port takes).
  Clock::time_point NextDue() const;
  // Frames dealt with, given up included.
  std::uint64_t Done() const { return next_; }

 private:
  const MixPlan plan_;
  std::uint64_t next_ = 0;
  bool paused_ = true;
  // Frame `originFrame_` was due at `origin_`.
  Clock::time_point origin_;
  std::uint64_t originFrame_ = 0;
};

}  // namespace marram::emulator
