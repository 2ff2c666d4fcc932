#pragma once

// Detects probe-response impersonation: one BSSID answering probes for many
// different SSIDs within a window, as a "karma" or "mana" rogue access point
// does, answering whatever network a client asks for so as to draw it in.
//
// Left alone: an access point answering every probe for its one SSID, and a
// hidden network, which beacons without its name (an empty or all-zero SSID
// element, counted for nothing) and answers with its real SSID. An access
// point serving a few networks from one BSSID stays below the threshold.
//
// Bounded under forged addresses: at most kKarmaSSIDCap SSIDs per BSSID and
// kKarmaMaxTracked BSSIDs are held (see WindowedTexts).
//
// Thread-safe: Observe and Tracked hold the tracker's one lock for their
// whole run.

#include <cstddef>
#include <mutex>
#include <string_view>

#include "incidents/deauth.h"
#include "incidents/windowed_texts.h"

namespace marram::incidents {

inline constexpr double kKarmaWindowS = 60.0;
// Distinct non-empty SSIDs answered by one BSSID within the window.
inline constexpr int kKarmaThreshold = 5;
inline constexpr double kKarmaCooldownS = 300.0;
// SSIDs held per BSSID; counts above it are reported as this many.
inline constexpr std::size_t kKarmaSSIDCap = std::size_t{4} * kKarmaThreshold;
inline constexpr std::size_t kKarmaMaxTracked = 4096;

class KarmaTracker {
 public:
  KarmaTracker() = default;
  KarmaTracker(const KarmaTracker&) = delete;
  KarmaTracker& operator=(const KarmaTracker&) = delete;

  // A probe response from `bssid` carrying `ssid` (as received) at host time
  // `now` (seconds). Fires when the window, which includes an SSID last
  // answered exactly kKarmaWindowS ago, holds at least kKarmaThreshold
  // distinct SSIDs for the BSSID and the BSSID has not fired within the last
  // kKarmaCooldownS; Count is the distinct SSIDs in the window (at most
  // kKarmaSSIDCap). An empty BSSID, or an SSID empty or all zero bytes,
  // answers {false, 0} and changes nothing.
  FloodVerdict Observe(std::string_view bssid, std::string_view ssid, double now);

  // The BSSIDs held.
  std::size_t Tracked();

 private:
  std::mutex mu_;
  WindowedTexts answered_{{.WindowS = kKarmaWindowS,
                           .Threshold = kKarmaThreshold,
                           .CooldownS = kKarmaCooldownS,
                           .TextCap = kKarmaSSIDCap,
                           .MaxKeys = kKarmaMaxTracked}};
};

}  // namespace marram::incidents
