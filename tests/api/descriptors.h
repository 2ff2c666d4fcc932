#pragma once

// The process's file descriptors, for tests about running out of them.

#include <sys/resource.h>

namespace marram::api::testing {

// How many descriptors the process has open now.
int OpenDescriptors();

// Sets the soft limit of open files while it lives (programs started
// meanwhile inherit it) and puts the old limit back when it goes.
class SoftDescriptorLimit {
 public:
  explicit SoftDescriptorLimit(rlim_t soft);
  ~SoftDescriptorLimit();
  SoftDescriptorLimit(const SoftDescriptorLimit&) = delete;
  SoftDescriptorLimit& operator=(const SoftDescriptorLimit&) = delete;

  // Whether the limit could be set.
  bool Set() const { return set_; }

 private:
  rlimit old_{};
  bool set_ = false;
};

}  // namespace marram::api::testing
