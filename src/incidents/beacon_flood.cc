#include "incidents/beacon_flood.h"

#include <utility>

namespace marram::incidents {

bool BeaconFloodTracker::remember(std::string_view bssid) {
  if (newer_.contains(bssid)) {
    return false;
  }
  const auto old = older_.find(bssid);
  const bool isNew = old == older_.end();
  if (!isNew) {
    older_.erase(old);
  }
  if (newer_.size() >= kBeaconFloodMemory) {
    older_ = std::move(newer_);
    newer_ = TextSet();
  }
  newer_.emplace(bssid);
  return isNew;
}

FloodVerdict BeaconFloodTracker::Observe(std::string_view bssid, double now) {
  if (bssid.empty()) {
    return {};
  }
  const std::lock_guard lock(mu_);
  if (!firstBeacon_) {
    firstBeacon_ = now;
  }
  if (!remember(bssid) || now - *firstBeacon_ < kBeaconFloodWarmupS) {
    return {};
  }
  arrivals_.push_back(now);
  // A new BSSID exactly a window old still counts.
  while (arrivals_.front() < now - kBeaconFloodWindowS || arrivals_.size() > kBeaconFloodWindowCap) {
    arrivals_.pop_front();
  }
  const int count = static_cast<int>(arrivals_.size());
  if (count < kBeaconFloodThreshold || (lastFired_ && now - *lastFired_ < kBeaconFloodCooldownS)) {
    return {false, count};
  }
  lastFired_ = now;
  return {true, count};
}

std::size_t BeaconFloodTracker::Tracked() {
  const std::lock_guard lock(mu_);
  return newer_.size() + older_.size();
}

}  // namespace marram::incidents
