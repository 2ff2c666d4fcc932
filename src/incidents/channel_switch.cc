#include "incidents/channel_switch.h"

#include <limits>
#include <string>

namespace marram::incidents {

namespace {

constexpr std::uint8_t kBand24 = 0;

}  // namespace

ChannelSwitchTracker::ChannelSwitchTracker(regdomain::Domain plan) : plan_(plan) {}

bool ChannelSwitchTracker::outsidePlan(const Announcement& a) const {
  if (a.Band != kBand24) {
    return false;
  }
  return a.To <= 0 || a.To > std::numeric_limits<std::uint8_t>::max() ||
         !plan_.hasChannel(static_cast<std::uint8_t>(a.To));
}

SwitchVerdict ChannelSwitchTracker::verdictOf(const Announcement& a) const {
  return {.AnnouncedChannel = a.To, .OutsidePlan = outsidePlan(a), .PlainBeacons = a.PlainBeacons};
}

SwitchVerdict ChannelSwitchTracker::fire(Announcement& a, double now) const {
  SwitchVerdict verdict = verdictOf(a);
  if (!a.LastFired || now - *a.LastFired >= kSwitchCooldownS) {
    a.LastFired = now;
    verdict.Fired = true;
  }
  return verdict;
}

bool ChannelSwitchTracker::idle(const Announcement& a, double now) {
  if (!a.Repeated && now - a.At > kSwitchOneOffS) {
    return true;
  }
  return now - a.At > kSwitchWindowS && (!a.LastFired || now - *a.LastFired >= kSwitchCooldownS);
}

SwitchVerdict ChannelSwitchTracker::Observe(std::string_view bssid, std::uint8_t band, int channel,
                                            std::optional<int> announced, double now) {
  if (bssid.empty()) {
    return {};
  }
  const std::lock_guard lock(mu_);
  auto found = announcements_.find(bssid);
  if (!announced) {
    if (found == announcements_.end()) {
      return {};
    }
    Announcement& a = found->second;
    a.Repeated = true;
    if (now - a.At > kSwitchWindowS) {
      return {};
    }
    // Beacons elsewhere, on the new channel above all, say nothing of the
    // announcement.
    if (band != a.Band || channel != a.From || a.To == a.From) {
      return verdictOf(a);
    }
    ++a.PlainBeacons;
    return a.PlainBeacons >= kSwitchPlainBeacons ? fire(a, now) : verdictOf(a);
  }

  const bool isNew = found == announcements_.end();
  if (isNew) {
    sweep_.Run(announcements_, [now](const Announcement& a) { return idle(a, now); });
    found = announcements_.emplace(std::string(bssid), Announcement{}).first;
  } else {
    found->second.Repeated = true;
  }
  Announcement& a = found->second;
  if (isNew || now - a.At > kSwitchWindowS || band != a.Band || channel != a.From) {
    // A new announcement, from where the BSSID is now.
    a.Band = band;
    a.From = channel;
    a.PlainBeacons = 0;
  }
  a.To = *announced;
  a.At = now;
  return outsidePlan(a) ? fire(a, now) : verdictOf(a);
}

std::size_t ChannelSwitchTracker::Tracked() {
  const std::lock_guard lock(mu_);
  return announcements_.size();
}

}  // namespace marram::incidents
