/*
 * Keeps bytes and state in two maps that Update fills under one lock; Get and State lock
 * separately, so a report may arrive between the two calls, and Reset puts a target back to its
 * unreported defaults.
 */
#include "api/ota_progress.h"

namespace marram::api {

void OtaProgress::Update(int target, std::uint32_t received, std::uint8_t state) {
  std::lock_guard lock(mu_);
  rcv_[target] = received;
  state_[target] = state;
}

std::uint32_t OtaProgress::Get(int target) const {
  std::lock_guard lock(mu_);
  const auto it = rcv_.find(target);
  return it == rcv_.end() ? 0 : it->second;
}

std::uint8_t OtaProgress::State(int target) const {
  std::lock_guard lock(mu_);
  const auto it = state_.find(target);
  return it == state_.end() ? kOtaIdle : it->second;
}

void OtaProgress::Reset(int target) {
  std::lock_guard lock(mu_);
  rcv_.erase(target);
  state_.erase(target);
}

}  // namespace marram::api
