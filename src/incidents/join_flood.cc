/*
 * Turns away a request with an empty address before taking the lock, then lets one windowed store
 * count and judge the rest.
 */
#include "incidents/join_flood.h"

namespace marram::incidents {

FloodVerdict JoinFloodTracker::Observe(std::string_view bssid, std::string_view source, double now) {
  if (bssid.empty() || source.empty()) {
    return {};
  }
  const std::lock_guard lock(mu_);
  return sources_.AddDistinct(bssid, source, now);
}

std::size_t JoinFloodTracker::Tracked() {
  const std::lock_guard lock(mu_);
  return sources_.size();
}

}  // namespace marram::incidents
