#pragma once

// The process's configuration: environment variables read once at start.
//
// Parsing rules, whatever the variable:
// - text: unset or empty takes the default; any other value is used as it is
//   (no trimming, no case change);
// - integer (envIntOr): unset, empty or not a decimal integer with an
//   optional sign within the signed 64-bit range takes the default; any
//   number is passed on unchanged, 0 and negative ones included;
// - boolean (envBool): true exactly when the lower-cased value is "1",
//   "true" or "yes";
// - MARRAM_PORT (splitPorts): the names between commas, neither trimmed nor
//   dropped when empty; unset or empty means auto-detection.
//
// Pure functions over an Environment; thread-safe.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostrun/options.h"

namespace marram::cmd {

// Looks a variable up: its value, or nothing when it is unset.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
Environment ProcessEnvironment();

inline constexpr std::int64_t kDefaultHTTPPort = 8080;
// The API has no authentication, so it listens on the loopback interface
// unless MARRAM_HTTP_ADDR names another address (such as 0.0.0.0).
inline constexpr std::string_view kDefaultHTTPAddr = "127.0.0.1";

struct Config {
  // MARRAM_DB, or the default database path given to ReadConfig.
  std::string DBPath;
  // MARRAM_HTTP_ADDR: the IP address the HTTP server listens on.
  std::string HTTPAddr{kDefaultHTTPAddr};
  // MARRAM_HTTP_PORT; not range-checked here (listening on an impossible
  // port fails then).
  std::int64_t HTTPPort = kDefaultHTTPPort;
  // MARRAM_PORT, MARRAM_BAUD, MARRAM_DEMO, MARRAM_CHANNEL, MARRAM_COUNTRY,
  // MARRAM_SURVEY, MARRAM_SURVEY_DWELL_MS, MARRAM_MAX_FRAMES.
  hostrun::Options Engine;
};

// Reads every variable; `defaultDB` is the database path without MARRAM_DB.
Config ReadConfig(const Environment& env, std::string_view defaultDB);

std::int64_t envIntOr(const Environment& env, const std::string& name, std::int64_t fallback);
bool envBool(const Environment& env, const std::string& name);
// The value of a text variable, or `fallback` when it is unset or empty.
std::string envTextOr(const Environment& env, const std::string& name, std::string_view fallback);
std::vector<std::string> splitPorts(std::string_view value);

}  // namespace marram::cmd
