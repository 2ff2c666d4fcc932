/*
 * Sleeps by waiting on a local condition variable whose predicate is never true, so only the
 * timeout or a stop request ends the wait.
 */
#include "common/signal.h"

namespace marram {

bool SleepFor(std::chrono::nanoseconds duration, const std::stop_token& stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace marram
