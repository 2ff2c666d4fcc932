#include "incidents/karma.h"

namespace marram::incidents {

FloodVerdict KarmaTracker::Observe(std::string_view bssid, std::string_view ssid, double now) {
  // A hidden network's placeholder SSID names nothing a client asked for.
  if (bssid.empty() || ssid.find_first_not_of('\0') == std::string_view::npos) {
    return {};
  }
  const std::lock_guard lock(mu_);
  return answered_.AddDistinct(bssid, ssid, now);
}

std::size_t KarmaTracker::Tracked() {
  const std::lock_guard lock(mu_);
  return answered_.size();
}

}  // namespace marram::incidents
