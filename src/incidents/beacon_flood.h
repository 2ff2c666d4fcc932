#pragma once

// Detects beacon floods: more access points appearing within a window than a
// neighbourhood produces, as when a tool forges beacons from ever new BSSIDs
// (often with random SSIDs) to bury the real networks in a client's list.
//
// A BSSID is new when it is not among those remembered. The neighbourhood
// is learned first: BSSIDs first seen within kBeaconFloodWarmupS of the
// first beacon count for nothing, since every access point is new when the
// host starts. A survey radio moving to another channel finds a few dozen
// access points at once, well below the threshold.
//
// Bounded under the flood it detects: the BSSIDs remembered are two
// generations of at most kBeaconFloodMemory each (a BSSID seen again moves to
// the newer one; the older one is dropped when the newer fills up), so the
// access points on the air, which beacon ten times a second, stay known; and
// the window holds at most kBeaconFloodWindowCap times.
//
// Thread-safe: Observe holds the tracker's one lock for its whole run.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "incidents/deauth.h"
#include "incidents/text_map.h"

namespace marram::incidents {

inline constexpr double kBeaconFloodWindowS = 10.0;
inline constexpr int kBeaconFloodThreshold = 300;
inline constexpr double kBeaconFloodCooldownS = 60.0;
inline constexpr double kBeaconFloodWarmupS = 60.0;
inline constexpr std::size_t kBeaconFloodMemory = 16384;
// Counts above this are reported as this many.
inline constexpr std::size_t kBeaconFloodWindowCap = std::size_t{4} * kBeaconFloodThreshold;

class BeaconFloodTracker {
 public:
  BeaconFloodTracker() = default;
  BeaconFloodTracker(const BeaconFloodTracker&) = delete;
  BeaconFloodTracker& operator=(const BeaconFloodTracker&) = delete;

  // Notes a beacon of `bssid` at host time `now` (seconds). Fires when the
  // window, which includes a new BSSID exactly kBeaconFloodWindowS old, holds
  // at least kBeaconFloodThreshold new BSSIDs and the tracker has not fired
  // within the last kBeaconFloodCooldownS; Count is the new BSSIDs in the
  // window. An empty BSSID answers {false, 0} and changes nothing.
  FloodVerdict Observe(std::string_view bssid, double now);

  // The BSSIDs remembered.
  std::size_t Tracked();

 private:
  using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

  // Whether `bssid` was not remembered; remembers it in the newer generation.
  bool remember(std::string_view bssid);

  std::mutex mu_;
  std::optional<double> firstBeacon_;
  TextSet newer_;
  TextSet older_;
  // Host times of the new BSSIDs within the window, oldest first.
  std::deque<double> arrivals_;
  std::optional<double> lastFired_;
};

}  // namespace marram::incidents
