#include "common/signal.h"

#include <utility>

namespace marram {

bool SleepFor(std::chrono::nanoseconds duration, std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  return !cv.wait_for(lock, std::move(stop), duration, [] { return false; });
}

}  // namespace marram
