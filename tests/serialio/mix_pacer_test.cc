/*
 * Checks how MixPacer turns elapsed time into frame numbers, with made-up times instead of
 * sleeping. Take reports the first frame due, how many to send now and how many were given up;
 * Advance then records what was really sent. A Take without an Advance leaves its frames due.
 */
#include "dongle-emulator/mix_pacer.h"

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

namespace marram::emulator {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = MixPacer::Clock;

const Clock::time_point t0 = Clock::now();

MixPlan plan(std::optional<double> rate, std::optional<std::uint64_t> count = std::nullopt) {
  MixPlan p;
  p.Rate = rate;
  p.Count = count;
  return p;
}

void expectDue(const MixPacer::Due& due, std::uint64_t first, std::uint64_t count, std::uint64_t givenUp) {
  EXPECT_EQ(due.First, first);
  EXPECT_EQ(due.Count, count);
  EXPECT_EQ(due.GivenUp, givenUp);
}

TEST(MixPacer, FramesFallDueAtTheRateAndWhatIsLeftStaysDue) {
  MixPacer pacer(plan(1000));
  expectDue(pacer.Take(t0, 1000), 0, 1, 0);
  pacer.Advance(1);
  expectDue(pacer.Take(t0 + milliseconds(100), 16), 1, 16, 0);
  // The earlier Take for 16 consumed nothing, so frames 1 to 100 are still due.
  expectDue(pacer.Take(t0 + milliseconds(100), 1000), 1, 100, 0);
  pacer.Advance(60);
  expectDue(pacer.Take(t0 + milliseconds(100), 1000), 61, 40, 0);
  pacer.Advance(40);
  // Frame 101 falls due at 101 ms; the microsecond allows for rounding.
  EXPECT_LE(std::chrono::abs(pacer.NextDue() - (t0 + milliseconds(101))), std::chrono::microseconds(1));
  EXPECT_FALSE(pacer.Finished());
}

TEST(MixPacer, FramesOverdueBeyondTheBacklogAreGivenUp) {
  MixPacer pacer(plan(1000));
  pacer.Take(t0, 1);
  pacer.Advance(1);
  // At 1 s, frames 1 to 750 are overdue by more than 250 ms.
  expectDue(pacer.Take(t0 + seconds(1), 10), 751, 10, 750);
  // Frames given up count as done: 1 sent, 750 given up and 10 sent make 761.
  pacer.Advance(10);
  EXPECT_EQ(pacer.Done(), 761U);
}

TEST(MixPacer, ResumingAfterAPauseSendsNoBurst) {
  MixPacer pacer(plan(1000));
  pacer.Take(t0, 1);
  pacer.Advance(1);
  pacer.Pause();
  // The schedule restarts here with frame 1; without the pause, some 10000 frames would be
  // overdue.
  expectDue(pacer.Take(t0 + seconds(10), 1000), 1, 1, 0);
  pacer.Advance(1);
  expectDue(pacer.Take(t0 + seconds(10) + milliseconds(5), 1000), 2, 5, 0);
}

TEST(MixPacer, CountEndsTheMix) {
  MixPacer paced(plan(1000, 50));
  paced.Take(t0, 1);
  // 101 frames would be due by now, but the count caps them at 50.
  expectDue(paced.Take(t0 + milliseconds(100), 1000), 0, 50, 0);
  paced.Advance(50);
  EXPECT_TRUE(paced.Finished());
  expectDue(paced.Take(t0 + seconds(2), 1000), 50, 0, 0);

  // As fast as the port takes: everything is due at once, batch by batch.
  MixPacer unpaced(plan(std::nullopt, 300));
  expectDue(unpaced.Take(t0, 256), 0, 256, 0);
  EXPECT_LE(unpaced.NextDue(), t0);
  unpaced.Advance(256);
  expectDue(unpaced.Take(t0, 256), 256, 44, 0);
  unpaced.Advance(44);
  EXPECT_TRUE(unpaced.Finished());
}

}  // namespace
}  // namespace marram::emulator
