#pragma once

// Detects spoofed deauthentication and disassociation frames: frames in an
// access point's name whose sequence numbers do not fit that access point's
// own management frames. A forging tool cannot see the access point's
// counter; the access point's beacons and probe responses share one counter
// with its own deauthentications, so its genuine frames carry a number a
// little ahead of (or, reordered across radios, a little behind) the one of
// its last beacon.
//
// Left alone: the access point's own deauthentications, however many, since
// their numbers follow its counter, across the wrap from 4095 to 0 as well;
// and frames for an access point whose own frames the host has not heard
// lately, which are not judged at all.
//
// Bounded under forged addresses: only an access point's own frames create
// state, and an entry that can no longer change a verdict (own number stale,
// no misfit in the window, cooldown over) is dropped as the map grows (see
// IdleSweep). Deauthentications sprayed from ever new addresses create
// nothing; beacons forged from ever new addresses are held for
// kSpoofSeqFreshS each.
//
// Thread-safe: every call holds the tracker's one lock for its whole run.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>

#include "incidents/deauth.h"
#include "incidents/idle_sweep.h"
#include "incidents/text_map.h"

namespace marram::incidents {

// A genuine frame is at most this far ahead of the AP's last own sequence
// number (mod 4096)...
inline constexpr int kSpoofSeqAhead = 256;
// ...or this far behind it (frames reordered across radios).
inline constexpr int kSpoofSeqBehind = 16;
// The AP's own number is trusted this long after it was seen.
inline constexpr double kSpoofSeqFreshS = 2.0;
inline constexpr double kSpoofWindowS = 10.0;
// Misfits within the window.
inline constexpr int kSpoofThreshold = 3;
inline constexpr double kSpoofCooldownS = 60.0;

class SpoofedMgmtTracker {
 public:
  SpoofedMgmtTracker() = default;
  SpoofedMgmtTracker(const SpoofedMgmtTracker&) = delete;
  SpoofedMgmtTracker& operator=(const SpoofedMgmtTracker&) = delete;

  // A beacon or probe response that `bssid` transmitted itself (Address 2 is
  // the BSSID) with sequence number `seq` (0-4095; higher bits are ignored)
  // at host time `now` (seconds). An empty BSSID changes nothing.
  void ObserveOwn(std::string_view bssid, std::uint16_t seq, double now);

  // A deauthentication or disassociation transmitted in `bssid`'s name with
  // `seq`. A misfit when the AP's own number is fresh (seen at most
  // kSpoofSeqFreshS ago) and `seq` is neither within kSpoofSeqAhead ahead nor
  // kSpoofSeqBehind behind it. A misfit fires when the window, which includes
  // a misfit exactly kSpoofWindowS old, holds at least kSpoofThreshold misfits
  // and the BSSID has not fired within the last kSpoofCooldownS; Count is the
  // misfits in the window. With no fresh own number, or an empty BSSID,
  // nothing is judged: {false, 0}, and nothing changes.
  FloodVerdict ObserveMgmt(std::string_view bssid, std::uint16_t seq, double now);

  // The BSSIDs whose state is held.
  std::size_t Tracked();

 private:
  struct Counter {
    std::uint16_t OwnSeq = 0;
    double OwnSeen = 0;
    // Host times of the misfits within the window, oldest first.
    std::deque<double> Misfits;
    std::optional<double> LastFired;
  };

  // Whether `c` can no longer influence a verdict from `now` on.
  static bool idle(const Counter& c, double now);

  std::mutex mu_;
  TextMap<Counter> counters_;
  IdleSweep sweep_;
};

}  // namespace marram::incidents
