/*
 * Checks the arguments and, under one lock, feeds two windowed collections: joins_, keyed by
 * station, and unanswered_, keyed by access point, which is why the two calls pass their addresses
 * in opposite order.
 */
#include "incidents/handshake_harvest.h"

namespace marram::incidents {

FloodVerdict HandshakeHarvestTracker::ObserveJoin(std::string_view station, std::string_view bssid, double now) {
  if (station.empty() || bssid.empty()) {
    return {};
  }
  const std::lock_guard lock(mu_);
  return joins_.AddDistinct(station, bssid, now);
}

FloodVerdict HandshakeHarvestTracker::ObserveKey(std::string_view bssid, std::string_view station, int message,
                                                 double now) {
  if (bssid.empty() || station.empty() || message < 1 || message > 4) {
    return {};
  }
  const std::lock_guard lock(mu_);
  if (message == 1) {
    return unanswered_.Add(bssid, station, now);
  }
  return unanswered_.Erase(bssid, station, now);
}

std::size_t HandshakeHarvestTracker::Tracked() {
  const std::lock_guard lock(mu_);
  // An address held both as station and as access point counts twice.
  return joins_.size() + unanswered_.size();
}

}  // namespace marram::incidents
