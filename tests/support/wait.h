#pragma once

// Waiting for a condition in tests: poll until it holds or a deadline passes.
// Tests never sleep for a fixed time and hope.

#include <chrono>
#include <thread>

namespace marram::testing {

inline constexpr std::chrono::seconds kDefaultDeadline{10};

// True as soon as `condition()` holds; false when `deadline` passed first.
template <typename Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds deadline = kDefaultDeadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace marram::testing
