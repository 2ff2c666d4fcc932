/*
 * Compares an advertised label with those remembered for its BSSID and, when the label is below
 * the WPA family, for its SSID. Observe fetches or creates both entries, asks strongerThan for a
 * higher rank, notes the new sighting and only then applies the cooldown. The cooldown lives on
 * the BSSID entry alone, and one mutex guards both maps.
 */
#include "incidents/security_downgrade.h"

#include <string>

#include "incidents/make_room.h"

namespace marram::incidents {

// The strict > matches strongerThan, which still accepts a label exactly kDowngradeHorizonS old.
// SSID entries never get a LastFired, so age alone makes them idle.
bool SecurityDowngradeTracker::idle(const Advertiser& a, double now) {
  return now - a.LastSeen > kDowngradeHorizonS && (!a.LastFired || now - *a.LastFired >= kDowngradeCooldownS);
}

void SecurityDowngradeTracker::makeRoom(TextMap<Advertiser>& map, double now) {
  MakeRoom(map, kMaxDowngradeTracked, [now](const Advertiser& a) { return idle(a, now); });
}

SecurityDowngradeTracker::Advertiser& SecurityDowngradeTracker::entry(TextMap<Advertiser>& map, std::string_view key,
                                                                      double now) {
  auto found = map.find(key);
  if (found == map.end()) {
    makeRoom(map, now);
    found = map.emplace(std::string(key), Advertiser{}).first;
  }
  return found->second;
}

std::optional<int> SecurityDowngradeTracker::strongerThan(const LabelTimes& seen, int rank, double now) {
  for (int r = static_cast<int>(seen.size()) - 1; r > rank; --r) {
    const std::optional<double>& at = seen[static_cast<std::size_t>(r)];
    if (at && now - *at <= kDowngradeHorizonS) {
      return r;
    }
  }
  return std::nullopt;
}

std::optional<DowngradeVerdict> SecurityDowngradeTracker::Observe(std::string_view ssid, std::string_view bssid,
                                                                  std::string_view security, double now) {
  const std::optional<int> rank = KnownSecurityRank(security);
  if (bssid.empty() || !rank) {
    return std::nullopt;
  }
  const std::lock_guard lock(mu_);
  Advertiser& self = entry(bssids_, bssid, now);
  // Making room here erases from ssids_ only, so self, a reference into bssids_, stays valid.
  Advertiser* network = ssid.empty() ? nullptr : &entry(ssids_, ssid, now);
  std::optional<int> from = strongerThan(self.Seen, *rank, now);
  bool bySSID = false;
  // An "open" beacon (rank 0) from a new BSSID, under an SSID lately seen as "wpa2" (rank 4),
  // gives from = 4; a "wpa" beacon (rank 2) skips this test.
  if (!from && network != nullptr && *rank < kWPAFamilyRank) {
    from = strongerThan(network->Seen, kWPAFamilyRank - 1, now);
    bySSID = from.has_value();
  }
  const auto note = [&](Advertiser& a) {
    a.Seen[static_cast<std::size_t>(*rank)] = now;
    a.LastSeen = now;
    ++a.Sightings;
  };
  note(self);
  if (network != nullptr) {
    note(*network);
  }
  if (!from || (self.LastFired && now - *self.LastFired < kDowngradeCooldownS)) {
    return std::nullopt;
  }
  self.LastFired = now;
  return DowngradeVerdict{.From = kSecurityLabels[static_cast<std::size_t>(*from)],
                          .To = kSecurityLabels[static_cast<std::size_t>(*rank)],
                          .BySSID = bySSID};
}

std::size_t SecurityDowngradeTracker::Tracked() {
  const std::lock_guard lock(mu_);
  return bssids_.size() + ssids_.size();
}

}  // namespace marram::incidents
