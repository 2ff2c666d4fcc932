#include <cstdlib>

#include "support/environment.h"

namespace marram::testing {

void SetEnvValue(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): callers keep other threads away
}

void RemoveEnvValue(const std::string& name) {
  ::unsetenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): callers keep other threads away
}

}  // namespace marram::testing
