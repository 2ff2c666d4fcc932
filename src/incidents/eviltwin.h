#pragma once

// Detects evil twins: a further BSSID advertising an SSID that another BSSID
// already advertises on the same band. Each further BSSID fires once, the
// first time it is seen; the same SSID on another band is a different key (a
// dual-band access point is not a twin). State lives in memory for the life
// of the process; nothing expires.
//
// Thread-safe: Observe holds the tracker's one lock for its whole run.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "incidents/text_map.h"

namespace marram::incidents {

class EvilTwinTracker {
 public:
  EvilTwinTracker() = default;

  EvilTwinTracker(const EvilTwinTracker&) = delete;
  EvilTwinTracker& operator=(const EvilTwinTracker&) = delete;

  // Notes that `bssid` advertised `ssid` (as received) on band code `band`.
  // True when the BSSID is new to the (band, SSID) key and the key already
  // had another BSSID. An empty SSID or BSSID answers false and changes
  // nothing.
  bool Observe(std::uint8_t band, std::string_view ssid, std::string_view bssid);

 private:
  std::mutex mu_;
  using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

  // "<band>|<ssid>" to the BSSIDs seen with it.
  TextMap<TextSet> bssids_;
};

}  // namespace marram::incidents
