/*
 * Reads the system clock and returns its time since the epoch in three units. The integer forms
 * truncate, and readings can go backwards when the host clock is set.
 */
#include "common/clock.h"

#include <chrono>

namespace marram {

namespace {
auto SinceEpoch() {
  return std::chrono::system_clock::now().time_since_epoch();
}
}  // namespace

double NowUnix() {
  return std::chrono::duration<double>(SinceEpoch()).count();
}

std::int64_t NowUnixMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SinceEpoch()).count();
}

std::int64_t NowUnixMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(SinceEpoch()).count();
}

}  // namespace marram
