#pragma once

// The process-wide logger. Every line goes to standard error and begins with
// the local date and time ("2026/12/16 07:13:52 "). There are no levels:
// warnings start with "WARNING: ", firmware-update lines with "OTA: ".
// Thread-safe.

#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/common.h>

namespace marram::log {

void Line(std::string_view text);

template <typename... Args>
void Printf(fmt::format_string<Args...> format, Args&&... args) {
  Line(fmt::format(format, std::forward<Args>(args)...));
}

// Adds or removes a further destination for log lines (tests capture lines
// this way). Lines already written are not replayed.
void AddSink(spdlog::sink_ptr sink);
void RemoveSink(const spdlog::sink_ptr& sink);

}  // namespace marram::log
