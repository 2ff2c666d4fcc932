#pragma once

// Detects cloned access points: one BSSID beaconing with two inconsistent
// timestamp (TSF) sequences, as two devices with the same address do. A
// timeline is the offset between a beacon's TSF and its host arrival time;
// one device's beacons keep one offset.
//
// Left alone: an access point that reboots (its TSF restarts near zero and
// the old timeline ends), since two timelines count only while both go on:
// of each, only the beacons sent after the other's first one count, their
// send times told by their TSF, so that beacons delivered late do not make
// an ended timeline look alive. Beacons arriving late under load stay on
// their timeline up to kTsfToleranceS.
//
// Bounded under forged addresses: an entry whose beacons have all left the
// window and whose cooldown is over is dropped as the map grows (see
// IdleSweep), and so is one whose address was heard only once and not again
// within kClonedOneOffS: a forging tool sprays each address once, while an
// access point beacons ten times a second. A BSSID holds at most
// kClonedMaxTimelines timelines of at most kClonedBeaconsKept beacons each.
//
// Thread-safe: every call holds the tracker's one lock for its whole run.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "incidents/deauth.h"
#include "incidents/idle_sweep.h"
#include "incidents/text_map.h"

namespace marram::incidents {

// A beacon fits a timeline when its offset is this close (host arrival times
// may lag under load).
inline constexpr double kTsfToleranceS = 5.0;
inline constexpr double kClonedWindowS = 10.0;
// Beacons on each of two timelines within the window.
inline constexpr int kClonedMinBeacons = 5;
inline constexpr double kClonedCooldownS = 300.0;
// An address heard once is forgotten this long after.
inline constexpr double kClonedOneOffS = 1.0;
// Timelines held per BSSID; a beacon fitting none when all are held replaces
// the one with the fewest beacons in the window.
inline constexpr std::size_t kClonedMaxTimelines = 4;
// Beacons a timeline keeps, its latest: enough to count kClonedMinBeacons
// sent after the other timeline began, and a bound on the work a beacon
// costs however fast beacons come (a forger's, or a replay's).
inline constexpr std::size_t kClonedBeaconsKept = std::size_t{4} * kClonedMinBeacons;

class ClonedAPTracker {
 public:
  ClonedAPTracker() = default;
  ClonedAPTracker(const ClonedAPTracker&) = delete;
  ClonedAPTracker& operator=(const ClonedAPTracker&) = delete;

  // A beacon of `bssid` whose TSF is `tsfMicros`, received at host time
  // `now` (seconds). Fires when, within the window (a beacon exactly
  // kClonedWindowS old included), two different timelines each hold at least
  // kClonedMinBeacons beacons sent after the other timeline's first beacon,
  // and the BSSID has not fired within the last kClonedCooldownS; Count is
  // those beacons on the weaker timeline (0 while the BSSID has one
  // timeline; at most kClonedBeaconsKept). An empty BSSID answers {false, 0} and changes nothing.
  FloodVerdict Observe(std::string_view bssid, std::uint64_t tsfMicros, double now);

  // The BSSIDs whose state is held.
  std::size_t Tracked();

 private:
  struct Beacon {
    double Arrival = 0;
    double TsfS = 0;
  };
  struct Timeline {
    // The beacons within the window, oldest first.
    std::deque<Beacon> Beacons;
    // The largest offset (TSF minus arrival) seen: that of the beacon
    // delivered with the least delay, so that TSF minus it tells when a
    // beacon was sent.
    double Offset = 0;
    // The TSF of the timeline's first beacon, within the window or before.
    double FirstTsfS = 0;
  };
  struct Clock {
    std::vector<Timeline> Timelines;
    double LastSeen = 0;
    bool Repeated = false;
    std::optional<double> LastFired;
  };

  // Whether `c` can no longer influence a verdict from `now` on.
  static bool idle(const Clock& c, double now);

  std::mutex mu_;
  TextMap<Clock> clocks_;
  IdleSweep sweep_;
};

}  // namespace marram::incidents
