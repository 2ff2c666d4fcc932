#pragma once

// The process environment, set and unset the same way on every platform.
// Not thread-safe: change it only while no other thread reads or changes it.

#include <string>

namespace marram::testing {

void SetEnvValue(const std::string& name, const std::string& value);
void RemoveEnvValue(const std::string& name);

}  // namespace marram::testing
