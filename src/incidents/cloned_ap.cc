#include "incidents/cloned_ap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace marram::incidents {

namespace {

constexpr double kMicrosPerSecond = 1e6;

// Of a timeline (generic only because its type is the tracker's own).

// When `b` of `t` was sent, on the host's clock.
double sentAt(const auto& t, const auto& b) {
  return b.TsfS - t.Offset;
}

double firstSent(const auto& t) {
  return t.FirstTsfS - t.Offset;
}

// The beacons of `t` sent after `start`.
int sentAfter(const auto& t, double start) {
  return static_cast<int>(std::ranges::count_if(t.Beacons, [&](const auto& b) { return sentAt(t, b) > start; }));
}

}  // namespace

bool ClonedAPTracker::idle(const Clock& c, double now) {
  if (!c.Repeated && now - c.LastSeen > kClonedOneOffS) {
    return true;
  }
  return c.LastSeen < now - kClonedWindowS && (!c.LastFired || now - *c.LastFired >= kClonedCooldownS);
}

FloodVerdict ClonedAPTracker::Observe(std::string_view bssid, std::uint64_t tsfMicros, double now) {
  if (bssid.empty()) {
    return {};
  }
  const std::lock_guard lock(mu_);
  auto found = clocks_.find(bssid);
  if (found == clocks_.end()) {
    sweep_.Run(clocks_, [now](const Clock& c) { return idle(c, now); });
    found = clocks_.emplace(std::string(bssid), Clock{}).first;
  } else {
    found->second.Repeated = true;
  }
  Clock& c = found->second;
  c.LastSeen = now;

  // A beacon exactly a window old still counts.
  for (Timeline& t : c.Timelines) {
    while (!t.Beacons.empty() && t.Beacons.front().Arrival < now - kClonedWindowS) {
      t.Beacons.pop_front();
    }
  }
  std::erase_if(c.Timelines, [](const Timeline& t) { return t.Beacons.empty(); });

  const Beacon beacon{.Arrival = now, .TsfS = static_cast<double>(tsfMicros) / kMicrosPerSecond};
  const double offset = beacon.TsfS - now;
  const auto distance = [&](const Timeline& t) { return std::abs(offset - t.Offset); };
  const auto closest = std::ranges::min_element(c.Timelines, {}, distance);
  if (closest != c.Timelines.end() && distance(*closest) <= kTsfToleranceS) {
    if (closest->Beacons.size() >= kClonedBeaconsKept) {
      closest->Beacons.pop_front();
    }
    closest->Beacons.push_back(beacon);
    closest->Offset = std::max(closest->Offset, offset);
  } else {
    if (c.Timelines.size() >= kClonedMaxTimelines) {
      c.Timelines.erase(std::ranges::min_element(c.Timelines, {}, [](const Timeline& t) { return t.Beacons.size(); }));
    }
    c.Timelines.push_back(Timeline{.Beacons = {beacon}, .Offset = offset, .FirstTsfS = beacon.TsfS});
  }

  // Two timelines count while both go on: each by its beacons sent after
  // the other began. A pair counts at most the beacons of its shorter
  // timeline, so a pair that cannot beat the count so far is not counted.
  int count = 0;
  for (std::size_t i = 0; i < c.Timelines.size(); ++i) {
    for (std::size_t j = i + 1; j < c.Timelines.size(); ++j) {
      const Timeline& a = c.Timelines[i];
      const Timeline& b = c.Timelines[j];
      if (std::min(a.Beacons.size(), b.Beacons.size()) <= static_cast<std::size_t>(count)) {
        continue;
      }
      count = std::max(count, std::min(sentAfter(a, firstSent(b)), sentAfter(b, firstSent(a))));
    }
  }
  if (count < kClonedMinBeacons || (c.LastFired && now - *c.LastFired < kClonedCooldownS)) {
    return {false, count};
  }
  c.LastFired = now;
  return {true, count};
}

std::size_t ClonedAPTracker::Tracked() {
  const std::lock_guard lock(mu_);
  return clocks_.size();
}

}  // namespace marram::incidents
