/*
 * Judges management frames by their distance from the last sequence number ObserveOwn stored for
 * the BSSID. ObserveMgmt only reads that number, so a forged deauthentication cannot shift the
 * reference. Both work on one locked map, and only ObserveOwn adds to it.
 */
#include "incidents/spoofed_mgmt.h"

namespace marram::incidents {

namespace {

constexpr int kSeqModulus = 4096;

// How far `seq` lies ahead of `own`, counting around the wrap: 0 to 4095.
int ahead(int seq, int own) {
  // In C++ % keeps the dividend's sign, hence the second addition: seq 5 against own 4090 gives
  // -4085, then 11.
  return ((seq - own) % kSeqModulus + kSeqModulus) % kSeqModulus;
}

}  // namespace

bool SpoofedMgmtTracker::idle(const Counter& c, double now) {
  return now - c.OwnSeen > kSpoofSeqFreshS && (c.Misfits.empty() || c.Misfits.back() < now - kSpoofWindowS) &&
         (!c.LastFired || now - *c.LastFired >= kSpoofCooldownS);
}

void SpoofedMgmtTracker::ObserveOwn(std::string_view bssid, std::uint16_t seq, double now) {
  if (bssid.empty()) {
    return;
  }
  const std::lock_guard lock(mu_);
  // Sweeping comes before the lookup, as dropping the entry afterwards would leave c dangling.
  sweep_.Run(counters_, [now](const Counter& c) { return idle(c, now); });
  Counter& c = FindOrCreate(counters_, bssid);
  c.OwnSeq = static_cast<std::uint16_t>(seq % kSeqModulus);
  c.OwnSeen = now;
}

FloodVerdict SpoofedMgmtTracker::ObserveMgmt(std::string_view bssid, std::uint16_t seq, double now) {
  if (bssid.empty()) {
    return {};
  }
  const std::lock_guard lock(mu_);
  const auto found = counters_.find(bssid);
  if (found == counters_.end() || now - found->second.OwnSeen > kSpoofSeqFreshS) {
    return {};
  }
  Counter& c = found->second;
  const int own = c.OwnSeq;
  const int number = seq % kSeqModulus;
  // Both distances must be too large: with own 100, numbers 84 to 356 fit, while 83 is 4079 ahead
  // and 17 behind, a misfit.
  const bool misfit = ahead(number, own) > kSpoofSeqAhead && ahead(own, number) > kSpoofSeqBehind;
  if (misfit) {
    c.Misfits.push_back(now);
  }
  // A misfit exactly a window old still counts.
  while (!c.Misfits.empty() && c.Misfits.front() < now - kSpoofWindowS) {
    c.Misfits.pop_front();
  }
  const int count = static_cast<int>(c.Misfits.size());
  // A fitting frame never fires, even while earlier misfits keep the count at the threshold.
  if (!misfit || count < kSpoofThreshold || (c.LastFired && now - *c.LastFired < kSpoofCooldownS)) {
    return {false, count};
  }
  c.LastFired = now;
  return {true, count};
}

std::size_t SpoofedMgmtTracker::Tracked() {
  const std::lock_guard lock(mu_);
  return counters_.size();
}

}  // namespace marram::incidents
