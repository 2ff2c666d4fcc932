#include "support/scoped_env.h"

#include <cstdlib>
#include <utility>

namespace marram::testing {

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    old_ = old;
  }
  ::setenv(name_.c_str(), value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): no other thread uses it now
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);  // NOLINT(concurrency-mt-unsafe): no other thread uses it now
  } else {
    ::unsetenv(name_.c_str());  // NOLINT(concurrency-mt-unsafe): no other thread uses it now
  }
}

}  // namespace marram::testing
