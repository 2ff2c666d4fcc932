#pragma once

// Text forms shared by log lines and error messages: durations as hours,
// minutes and seconds with unit letters (1.5s, 12s, 1m5s), quoted text with
// escapes, and lists as their items separated by blanks inside brackets.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace marram {

// 1.5s, 12s, 1m5s, 2h0m0s, 250ms, 0s.
std::string FormatDuration(std::chrono::nanoseconds d);

// The text in double quotes; backslash, double quote, control characters and
// invalid UTF-8 escaped (\n, \t, \x01, \u2028, ...), printable text kept.
std::string Quote(std::string_view text);

// [a b c]
std::string FormatList(const std::vector<std::string>& items);

// The items joined by `separator`.
std::string Join(const std::vector<std::string>& items, std::string_view separator);

}  // namespace marram
