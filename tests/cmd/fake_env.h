/*
 * Turns a map of variables into the lookup that configuration code takes, keeping unset names
 * (nothing) apart from names set to an empty text.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "cmd/marram-desktop/config.h"

namespace marram::cmd::testing {

// An environment holding exactly `vars`.
inline Environment fakeEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) {
      return std::nullopt;
    }
    return it->second;
  };
}

}  // namespace marram::cmd::testing
