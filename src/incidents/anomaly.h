#pragma once

// Detects retry-rate anomalies: the share of retransmitted data frames for
// one BSSID jumping well above the BSSID's own learned baseline. Traffic is
// cut into windows of at least a minute; a window closes when the first frame
// 60 s or more after its start arrives, and that frame opens the next one.
// State lives in memory for the life of the process; nothing expires. A
// BSSID that never learned a window and whose current window would be
// discarded answers exactly as one never seen, so its bucket is dropped
// (forged data frames with ever new BSSIDs would otherwise grow the tracker
// without bound).
//
// Thread-safe: Observe holds the tracker's one lock for its whole run.

#include <cstddef>
#include <mutex>
#include <string_view>

#include "incidents/idle_sweep.h"
#include "incidents/text_map.h"

namespace marram::incidents {

inline constexpr double kAnomalyWindowS = 60.0;
// Windows with fewer data frames are discarded without learning.
inline constexpr int kAnomalyMinFrames = 20;
// Windows learned before anything can fire.
inline constexpr int kAnomalyLearnWindows = 3;
inline constexpr double kAnomalyCooldownS = 300.0;

struct AnomalyVerdict {
  bool Fired = false;
  // Retry rate (0-1) of the window that closed; 0 when none closed or it was
  // discarded.
  double Rate = 0;
  // The baseline the window was judged against.
  double Baseline = 0;

  bool operator==(const AnomalyVerdict&) const = default;
};

class RetryRateAnomalyTracker {
 public:
  RetryRateAnomalyTracker() = default;

  RetryRateAnomalyTracker(const RetryRateAnomalyTracker&) = delete;
  RetryRateAnomalyTracker& operator=(const RetryRateAnomalyTracker&) = delete;

  // Counts one data frame for `bssid` at host time `now` (seconds), closing
  // the BSSID's current window first when it began 60 s or more ago. A closed
  // window of at least 20 frames fires when 3 windows have been learned, its
  // rate exceeds both baseline + 0.3 and 3 x baseline, and the BSSID has not
  // fired within 300 s; otherwise it is learned into the baseline. Answers
  // {false, 0, 0} when no window closed or the BSSID is empty (which changes
  // nothing).
  AnomalyVerdict Observe(std::string_view bssid, bool retry, double now);

  // The number of BSSIDs whose bucket is held.
  std::size_t Tracked();

 private:
  struct AnomalyBucket {
    double WindowStart = 0;
    int Total = 0;
    int Retried = 0;
    // Learned retry rate (0-1).
    double Baseline = 0;
    int WindowsLearned = 0;
    // 0 before the first firing.
    double LastFired = 0;
  };

  static AnomalyVerdict closeAnomalyWindow(AnomalyBucket& b, double now);
  // Whether `b` can no longer influence a verdict from `now` on.
  static bool idle(const AnomalyBucket& b, double now);

  std::mutex mu_;
  TextMap<AnomalyBucket> buckets_;
  IdleSweep sweep_;
};

}  // namespace marram::incidents
