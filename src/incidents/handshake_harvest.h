#pragma once

// Detects handshake harvesting, in its two forms:
// - one station starting authentication or association with many access
//   points within a window, as a tool collecting PMKIDs or handshakes from
//   every network in range does;
// - one access point sending many first EAPOL-Key messages of the 4-way
//   handshake that no station answers, as when a tool associates only to
//   have the handshake started (the first message carries the PMKID) and
//   never completes it.
//
// Left alone: a client roaming among a few access points, complete
// handshakes from any number of clients, and a client with a wrong password,
// which answers every first message with a second one the access point
// rejects. A third or fourth message counts as an answer too: the access
// point sends the third only after a second, which the capture may have
// missed (a distant station is heard less well than its access point).
//
// Bounded under forged addresses: at most kHarvestBSSIDCap BSSIDs per
// station, kHarvestPendingCap unanswered messages per access point, and
// kHarvestMaxTracked stations and as many access points are held (see
// WindowedTexts).
//
// Thread-safe: every call holds the tracker's one lock for its whole run.

#include <cstddef>
#include <mutex>
#include <string_view>

#include "incidents/deauth.h"
#include "incidents/windowed_texts.h"

namespace marram::incidents {

inline constexpr double kHarvestWindowS = 60.0;
// Distinct BSSIDs one station starts joining within the window.
inline constexpr int kHarvestJoinThreshold = 8;
// First messages from one access point not answered within the window.
inline constexpr int kHarvestUnansweredThreshold = 10;
inline constexpr double kHarvestCooldownS = 300.0;
// Held per station and per access point; counts above them are reported as
// this many.
inline constexpr std::size_t kHarvestBSSIDCap = std::size_t{4} * kHarvestJoinThreshold;
inline constexpr std::size_t kHarvestPendingCap = std::size_t{4} * kHarvestUnansweredThreshold;
inline constexpr std::size_t kHarvestMaxTracked = 4096;

class HandshakeHarvestTracker {
 public:
  HandshakeHarvestTracker() = default;
  HandshakeHarvestTracker(const HandshakeHarvestTracker&) = delete;
  HandshakeHarvestTracker& operator=(const HandshakeHarvestTracker&) = delete;

  // `station` sent an authentication or (re)association request to `bssid`
  // at host time `now` (seconds). Fires when the window, which includes a
  // BSSID last joined exactly kHarvestWindowS ago, holds at least
  // kHarvestJoinThreshold distinct BSSIDs for the station and the station has
  // not fired within the last kHarvestCooldownS; Count is the distinct BSSIDs
  // in the window (at most kHarvestBSSIDCap). An empty station or BSSID
  // answers {false, 0} and changes nothing.
  FloodVerdict ObserveJoin(std::string_view station, std::string_view bssid, double now);

  // EAPOL-Key message `message` (1 to 4) of the 4-way handshake between
  // access point `bssid` and `station` at `now`. A message 2, 3 or 4 answers
  // the station's unanswered message 1s and never fires. A message 1 fires
  // when the window, which includes one exactly kHarvestWindowS old, holds
  // at least kHarvestUnansweredThreshold unanswered message 1s from the
  // access point and it has not fired within the last kHarvestCooldownS.
  // Count is the unanswered message 1s in the window (at most
  // kHarvestPendingCap). Any other message number, or an empty BSSID or
  // station, answers {false, 0} and changes nothing.
  FloodVerdict ObserveKey(std::string_view bssid, std::string_view station, int message, double now);

  // The stations and access points held.
  std::size_t Tracked();

 private:
  std::mutex mu_;
  // Per station, the BSSIDs it started joining.
  WindowedTexts joins_{{.WindowS = kHarvestWindowS,
                        .Threshold = kHarvestJoinThreshold,
                        .CooldownS = kHarvestCooldownS,
                        .TextCap = kHarvestBSSIDCap,
                        .MaxKeys = kHarvestMaxTracked}};
  // Per access point, the station of each unanswered message 1.
  WindowedTexts unanswered_{{.WindowS = kHarvestWindowS,
                             .Threshold = kHarvestUnansweredThreshold,
                             .CooldownS = kHarvestCooldownS,
                             .TextCap = kHarvestPendingCap,
                             .MaxKeys = kHarvestMaxTracked}};
};

}  // namespace marram::incidents
