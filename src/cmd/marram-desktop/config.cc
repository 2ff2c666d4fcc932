/*
 * Turns environment variables into a Config through one lookup function, so the parsers run just
 * as well on a made-up Environment. Engine fields fall back to what hostrun::Options already
 * holds, which keeps their defaults out of this file. A malformed integer gives way to its default
 * without a message.
 */
#include "cmd/marram-desktop/config.h"

#include <cstdlib>
#include <utility>

#include <boost/algorithm/string/case_conv.hpp>

#include "api/target.h"

namespace marram::cmd {

Environment ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    // Nothing in the process sets variables, so reading them is safe from
    // any thread.
    const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe)
    if (value == nullptr) {
      return std::nullopt;
    }
    // The copy stays valid whatever later happens to the environment block.
    return std::string(value);
  };
}

std::string envTextOr(const Environment& env, const std::string& name, std::string_view fallback) {
  auto value = env(name);
  if (!value || value->empty()) {
    return std::string(fallback);
  }
  return std::move(*value);
}

std::int64_t envIntOr(const Environment& env, const std::string& name, std::int64_t fallback) {
  const auto value = env(name);
  if (!value) {
    return fallback;
  }
  return api::ParseDecimal(*value).value_or(fallback);
}

// Unset reads as empty and so as false; "YES" gives true, "on" gives false.
bool envBool(const Environment& env, const std::string& name) {
  const std::string value = boost::algorithm::to_lower_copy(env(name).value_or(""));
  return value == "1" || value == "true" || value == "yes";
}

// Splits "a,,b" into "a", "" and "b", and "a," into "a" and "". The early return matters: without
// it an empty value would yield one empty name, not the empty list that means auto-detection.
std::vector<std::string> splitPorts(std::string_view value) {
  std::vector<std::string> names;
  if (value.empty()) {
    return names;
  }
  while (true) {
    const std::size_t comma = value.find(',');
    names.emplace_back(value.substr(0, comma));
    if (comma == std::string_view::npos) {
      return names;
    }
    value.remove_prefix(comma + 1);
  }
}

Config ReadConfig(const Environment& env, std::string_view defaultDB) {
  Config config;
  config.DBPath = envTextOr(env, "MARRAM_DB", defaultDB);
  config.HTTPAddr = envTextOr(env, "MARRAM_HTTP_ADDR", kDefaultHTTPAddr);
  config.HTTPPort = envIntOr(env, "MARRAM_HTTP_PORT", kDefaultHTTPPort);
  hostrun::Options& engine = config.Engine;
  engine.Ports = splitPorts(env("MARRAM_PORT").value_or(""));
  engine.Baud = envIntOr(env, "MARRAM_BAUD", engine.Baud);
  engine.Demo = envBool(env, "MARRAM_DEMO");
  engine.Channel = envIntOr(env, "MARRAM_CHANNEL", engine.Channel);
  engine.Country = envTextOr(env, "MARRAM_COUNTRY", engine.Country);
  engine.Survey = envBool(env, "MARRAM_SURVEY");
  engine.SurveyDwellMs = envIntOr(env, "MARRAM_SURVEY_DWELL_MS", engine.SurveyDwellMs);
  engine.MaxFrames = envIntOr(env, "MARRAM_MAX_FRAMES", engine.MaxFrames);
  return config;
}

}  // namespace marram::cmd
