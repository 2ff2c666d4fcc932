/*
 * Turns elapsed time into a range of frame numbers to send. Take re-anchors the schedule after a
 * pause, works out which frames have come due, skips those overdue beyond the backlog and returns
 * the rest without consuming them; Advance moves past them once the caller has handled them.
 */
#include "dongle-emulator/mix_pacer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marram::emulator {

MixPacer::MixPacer(const MixPlan& plan) : plan_(plan) {}

MixPacer::Due MixPacer::Take(Clock::time_point now, std::uint64_t limit) {
  if (paused_) {
    paused_ = false;
    origin_ = now;
    originFrame_ = next_;
  }
  const std::uint64_t count = plan_.Count.value_or(std::numeric_limits<std::uint64_t>::max());
  // Frames due at `seconds` after the origin or earlier end here.
  const auto dueBy = [&](double seconds) {
    return std::min(count, originFrame_ + static_cast<std::uint64_t>(std::floor(*plan_.Rate * seconds)) + 1);
  };
  Due due;
  std::uint64_t end = count;
  if (plan_.Rate) {
    const double elapsed = std::chrono::duration<double>(now - origin_).count();
    const double backlog = std::chrono::duration<double>(kMixBacklog).count();
    end = dueBy(elapsed);
    // At 1000 frames per second from frame 0, a Take 0.5 s in with next_ at 0 gives up dueBy(0.25)
    // = 251 frames and leaves 501 - 251 = 250 due.
    if (elapsed > backlog && dueBy(elapsed - backlog) > next_) {
      due.GivenUp = dueBy(elapsed - backlog) - next_;
      next_ += due.GivenUp;
    }
  }
  due.First = next_;
  due.Count = std::min(end > next_ ? end - next_ : 0, limit);
  return due;
}

void MixPacer::Advance(std::uint64_t n) {
  next_ += n;
}

MixPacer::Clock::time_point MixPacer::NextDue() const {
  if (!plan_.Rate) {
    return Clock::time_point::min();
  }
  const std::chrono::duration<double> after(static_cast<double>(next_ - originFrame_) / *plan_.Rate);
  return origin_ + std::chrono::ceil<Clock::duration>(after);
}

}  // namespace marram::emulator
