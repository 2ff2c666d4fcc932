#pragma once

// Captures the process log lines written while an instance lives.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

#include "support/wait.h"

namespace marram::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The captured lines without their date and time prefix, in order.
  std::vector<std::string> Lines() const;

  // Number of captured lines containing `text`.
  int Count(std::string_view text) const;

  // Waits until a captured line contains `text`.
  bool WaitFor(std::string_view text, std::chrono::milliseconds deadline = kDefaultDeadline) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
  spdlog::sink_ptr registered_;
};

}  // namespace marram::testing
