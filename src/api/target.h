#pragma once

// The parts of a request target: the path, its segments and the query
// parameters, with percent-escapes decoded. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marram::api {

struct Target {
  std::string_view Path;   // before the first "?", still escaped
  std::string_view Query;  // after it; empty when there is none
};

Target SplitTarget(std::string_view target);

// Decodes %XX escapes (and "+" as a blank when `plusIsSpace`, as in query
// components). Nothing when an escape is malformed.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

// The first value of the query parameter `name`, decoded. Nothing when the
// parameter is absent or its value empty. Pairs that do not decode are
// skipped.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name);

// A decimal integer with an optional sign, as the whole text.
std::optional<std::int64_t> ParseDecimal(std::string_view text);

}  // namespace marram::api
