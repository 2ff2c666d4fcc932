/*
 * Counts the entries of /proc/self/fd and changes the soft descriptor limit for a scope, restoring
 * it only if the change succeeded.
 */
#include "descriptors.h"

#include <filesystem>
#include <iterator>

namespace marram::api::testing {

int OpenDescriptors() {
  const std::filesystem::directory_iterator entries("/proc/self/fd");
  return static_cast<int>(std::distance(begin(entries), end(entries)));
}

SoftDescriptorLimit::SoftDescriptorLimit(rlim_t soft) {
  if (::getrlimit(RLIMIT_NOFILE, &old_) != 0 || soft > old_.rlim_max) {
    return;
  }
  // Starting from the old values leaves the hard limit unchanged.
  rlimit lowered = old_;
  lowered.rlim_cur = soft;
  set_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
}

SoftDescriptorLimit::~SoftDescriptorLimit() {
  if (set_) {
    ::setrlimit(RLIMIT_NOFILE, &old_);
  }
}

}  // namespace marram::api::testing
