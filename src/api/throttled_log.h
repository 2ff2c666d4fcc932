#pragma once

// A log line for a failure that may repeat many times a second (accepting
// when out of file descriptors): written at most once per interval, with
// how many occurrences were held back since the last line. Not thread-safe:
// one thread reports.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marram::api {

class ThrottledLog {
 public:
  using Clock = std::chrono::steady_clock;

  // Lines start with `prefix`.
  ThrottledLog(std::string prefix, Clock::duration interval);

  // Reports one occurrence of the failure `message` at `now`; logs it
  // unless a line was written less than the interval ago.
  void Report(std::string_view message, Clock::time_point now = Clock::now());

 private:
  const std::string prefix_;
  const Clock::duration interval_;
  std::optional<Clock::time_point> lastLine_;
  std::uint64_t heldBack_ = 0;
};

}  // namespace marram::api
