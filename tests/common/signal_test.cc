// SleepFor tells a full sleep from one cut short by a stop request.

#include "common/signal.h"

#include <chrono>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

namespace marram {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

TEST(SleepForTest, FullSleepIsTrue) {
  const std::stop_source never;
  EXPECT_TRUE(SleepFor(milliseconds(1), never.get_token()));
  EXPECT_TRUE(SleepFor(milliseconds(1), std::stop_token()));
}

TEST(SleepForTest, StopIsFalse) {
  std::stop_source before;
  before.request_stop();
  EXPECT_FALSE(SleepFor(hours(1), before.get_token()));

  // Whether the request comes before or while it sleeps, the hour is cut
  // short and reported as such.
  std::stop_source during;
  const std::jthread stopper([&] { during.request_stop(); });
  EXPECT_FALSE(SleepFor(hours(1), during.get_token()));
}

}  // namespace
}  // namespace marram
