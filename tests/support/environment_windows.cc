#include <cstdlib>

#include "support/environment.h"

namespace marram::testing {

void SetEnvValue(const std::string& name, const std::string& value) {
  ::_putenv_s(name.c_str(), value.c_str());
}

// An empty value removes the variable from the CRT's environment and the process's.
void RemoveEnvValue(const std::string& name) {
  ::_putenv_s(name.c_str(), "");
}

}  // namespace marram::testing
