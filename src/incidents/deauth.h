#pragma once

// Detects deauthentication and disassociation floods: too many such frames
// for one BSSID within a sliding window. Both subtypes share one count per
// BSSID. State lives in memory for the life of the process; nothing expires.
//
// A BSSID whose frames have all left the window and whose cooldown has
// passed answers exactly as one never seen, so its history is dropped:
// frames forged with ever new BSSIDs (a common attack tool's spray) would
// otherwise grow the tracker without bound.
//
// Thread-safe: Observe holds the tracker's one lock for its whole run.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>

#include "incidents/idle_sweep.h"
#include "incidents/text_map.h"

namespace marram::incidents {

// The capture host's flood rule: 10 frames within 10 s fire, at most once a
// minute per BSSID.
inline constexpr double kDeauthWindowS = 10.0;
inline constexpr int kDeauthThreshold = 10;
inline constexpr double kDeauthCooldownS = 60.0;

struct FloodVerdict {
  bool Fired = false;
  // Frames for the BSSID within the window, this one included.
  int Count = 0;

  bool operator==(const FloodVerdict&) const = default;
};

class DeauthTracker {
 public:
  // A tracker with the capture host's rule.
  DeauthTracker();
  DeauthTracker(double windowS, int threshold, double cooldownS);

  DeauthTracker(const DeauthTracker&) = delete;
  DeauthTracker& operator=(const DeauthTracker&) = delete;

  // Counts one frame for `bssid` at host time `now` (seconds). Fires when the window, which includes a frame exactly
  // windowS old, holds at least `threshold` frames and the BSSID has not
  // fired within the last cooldownS. An empty BSSID answers {false, 0} and
  // changes nothing.
  FloodVerdict Observe(std::string_view bssid, double now);

  // The number of BSSIDs whose history is held.
  std::size_t Tracked();

 private:
  struct FloodHistory {
    // Host times of the BSSID's recent frames, oldest first.
    std::deque<double> Events;
    std::optional<double> LastFired;
  };

  // Whether `h` can no longer influence a verdict from `now` on.
  bool idle(const FloodHistory& h, double now) const;

  const double windowS_;
  const int threshold_;
  const double cooldownS_;
  std::mutex mu_;
  TextMap<FloodHistory> history_;
  IdleSweep sweep_;
};

}  // namespace marram::incidents
