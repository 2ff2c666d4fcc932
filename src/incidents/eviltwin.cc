/*
 * Keeps one set of BSSIDs per band and SSID, and reports a BSSID only when it joins a set that
 * already has a member.
 */
#include "incidents/eviltwin.h"

#include <iterator>

#include <fmt/format.h>

namespace marram::incidents {

bool EvilTwinTracker::Observe(std::uint8_t band, std::string_view ssid, std::string_view bssid) {
  if (ssid.empty() || bssid.empty()) {
    return false;
  }
  fmt::memory_buffer key;
  fmt::format_to(std::back_inserter(key), "{}|{}", band, ssid);
  std::lock_guard lock(mu_);
  TextSet& seen = FindOrCreate(bssids_, std::string_view(key.data(), key.size()));
  if (seen.contains(bssid)) {
    return false;
  }
  // Must be read before the insert, after which the set is never empty.
  const bool hadOthers = !seen.empty();
  seen.emplace(bssid);
  return hadOthers;
}

}  // namespace marram::incidents
