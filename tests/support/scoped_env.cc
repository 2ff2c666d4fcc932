/*
 * Overrides a variable and restores it, so overlapping instances must end in reverse order.
 */
#include "support/scoped_env.h"

#include <cstdlib>
#include <utility>

#include "support/environment.h"

namespace marram::testing {

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    // Copied first: setting the variable may invalidate getenv's pointer.
    old_ = old;
  }
  SetEnvValue(name_, value);
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    SetEnvValue(name_, *old_);
  } else {
    RemoveEnvValue(name_);
  }
}

}  // namespace marram::testing
