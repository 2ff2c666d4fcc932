#pragma once

// Detects authentication and association floods: requests to one BSSID from
// more source addresses within a window than clients ever join at once, as
// when a tool forges requests from ever new addresses to fill the access
// point's client table. A tracker counts one frame kind; the pipeline keeps
// one for authentication requests ("auth_flood") and one for association
// requests ("assoc_flood").
//
// Left alone: a station retrying counts once however often it retries, and a
// crowd joining at once (a class walking in, an access point back from a
// restart) stays below the threshold.
//
// Bounded under forged addresses: at most kJoinFloodSourceCap sources per
// BSSID and kJoinFloodMaxTracked BSSIDs are held (see WindowedTexts).
//
// Thread-safe: Observe and Tracked hold the tracker's one lock for their
// whole run.

#include <cstddef>
#include <mutex>
#include <string_view>

#include "incidents/deauth.h"
#include "incidents/windowed_texts.h"

namespace marram::incidents {

inline constexpr double kJoinFloodWindowS = 10.0;
// Distinct source addresses within the window.
inline constexpr int kJoinFloodThreshold = 30;
inline constexpr double kJoinFloodCooldownS = 60.0;
// Sources held per BSSID; counts above it are reported as this many.
inline constexpr std::size_t kJoinFloodSourceCap = std::size_t{4} * kJoinFloodThreshold;
inline constexpr std::size_t kJoinFloodMaxTracked = 4096;

class JoinFloodTracker {
 public:
  JoinFloodTracker() = default;
  JoinFloodTracker(const JoinFloodTracker&) = delete;
  JoinFloodTracker& operator=(const JoinFloodTracker&) = delete;

  // A request from `source` to `bssid` at host time `now` (seconds). Fires
  // when the window, which includes a source last seen exactly
  // kJoinFloodWindowS ago, holds at least kJoinFloodThreshold distinct
  // sources for the BSSID and the BSSID has not fired within the last
  // kJoinFloodCooldownS; Count is the distinct sources in the window (at most
  // kJoinFloodSourceCap). An empty BSSID or source answers {false, 0} and
  // changes nothing.
  FloodVerdict Observe(std::string_view bssid, std::string_view source, double now);

  // The BSSIDs held.
  std::size_t Tracked();

 private:
  std::mutex mu_;
  WindowedTexts sources_{{.WindowS = kJoinFloodWindowS,
                          .Threshold = kJoinFloodThreshold,
                          .CooldownS = kJoinFloodCooldownS,
                          .TextCap = kJoinFloodSourceCap,
                          .MaxKeys = kJoinFloodMaxTracked}};
};

}  // namespace marram::incidents
