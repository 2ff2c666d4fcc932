/*
 * Each BSSID has a deque of frame times, and its length, once old times are cut from the front, is
 * the count in the verdict.
 */
#include "incidents/deauth.h"

namespace marram::incidents {

DeauthTracker::DeauthTracker() : DeauthTracker(kDeauthWindowS, kDeauthThreshold, kDeauthCooldownS) {}

DeauthTracker::DeauthTracker(double windowS, int threshold, double cooldownS)
    : windowS_(windowS), threshold_(threshold), cooldownS_(cooldownS) {}

std::size_t DeauthTracker::Tracked() {
  std::lock_guard lock(mu_);
  return history_.size();
}

bool DeauthTracker::idle(const FloodHistory& h, double now) const {
  // Observe adds a time to each entry before releasing the lock, so back() always has an element
  // here.
  return h.Events.back() < now - windowS_ && (!h.LastFired || now - *h.LastFired >= cooldownS_);
}

FloodVerdict DeauthTracker::Observe(std::string_view bssid, double now) {
  if (bssid.empty()) {
    return {};
  }
  std::lock_guard lock(mu_);
  // The sweep must precede the lookup, since erasing afterwards could leave `h` dangling.
  sweep_.Run(history_, [&](const FloodHistory& h) { return idle(h, now); });
  FloodHistory& h = FindOrCreate(history_, bssid);
  h.Events.push_back(now);
  // A frame exactly windowS old still counts.
  while (h.Events.front() < now - windowS_) {
    h.Events.pop_front();
  }
  const int count = static_cast<int>(h.Events.size());
  // By the default rule, a flood that fires at 9 s stays quiet until 69 s.
  if (count < threshold_ || (h.LastFired && now - *h.LastFired < cooldownS_)) {
    return {false, count};
  }
  h.LastFired = now;
  return {true, count};
}

}  // namespace marram::incidents
