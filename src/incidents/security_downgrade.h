#pragma once

// Detects security downgrades: a BSSID, or an SSID, seen earlier with
// stronger security now advertising weaker, as when a forger answers in a
// network's name without its keys (an open or WEP twin) or strips WPA3 to
// attack the WPA2 handshake.
//
// Labels are ranked as SecurityRank ranks them, "open" weakest and "wpa3"
// strongest. A BSSID is judged by that full rank against its own earlier
// labels, which one device keeps. An SSID is judged only by the WPA family
// against what lies below it: a campus SSID whose access points mix "wpa2",
// "wpa/wpa2" and "wpa3" (transition mode) is one network at several
// strengths and never fires the SSID rule; one of its names advertised open
// or WEP does. A hidden SSID (empty) takes no part in the SSID rule.
//
// Bounded under forged addresses and names: at most kMaxDowngradeTracked
// BSSIDs and as many SSIDs are held. When a map is full, the entries that
// can no longer change a verdict go first (nothing within the horizon,
// cooldown over), then those seen once (what a flooding tool forges), then
// the least recently seen, down to three quarters of the cap; the access
// points on the air, which beacon ten times a second, stay known.
//
// Thread-safe: every call holds the tracker's one lock for its whole run.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "incidents/security_rank.h"
#include "incidents/text_map.h"

namespace marram::incidents {

// A stronger label is remembered this long after it was last seen.
inline constexpr double kDowngradeHorizonS = 3600.0;
inline constexpr double kDowngradeCooldownS = 300.0;
inline constexpr std::size_t kMaxDowngradeTracked = 4096;

struct DowngradeVerdict {
  // The stronger label remembered (static text, e.g. "wpa2").
  std::string_view From;
  // The label now advertised (static text).
  std::string_view To;
  // The SSID's other BSSIDs held the stronger label, not this BSSID itself.
  bool BySSID = false;

  bool operator==(const DowngradeVerdict&) const = default;
};

class SecurityDowngradeTracker {
 public:
  SecurityDowngradeTracker() = default;
  SecurityDowngradeTracker(const SecurityDowngradeTracker&) = delete;
  SecurityDowngradeTracker& operator=(const SecurityDowngradeTracker&) = delete;

  // A beacon or probe response of `bssid` advertising `ssid` (as received;
  // empty when hidden) with security label `security` (the decoder's "open",
  // "wep", "wpa", "wpa/wpa2", "wpa2", "wpa3") at host time `now` (seconds).
  //
  // A verdict, at most once per kDowngradeCooldownS per BSSID, when the BSSID
  // advertised a stronger label within kDowngradeHorizonS (inclusive), or,
  // failing that, when the SSID was advertised with a WPA-family label within
  // the horizon and this BSSID advertises it open or WEP (BySSID). From is
  // the strongest such label. An empty BSSID or a label the decoder does not
  // give answers nothing and changes nothing.
  std::optional<DowngradeVerdict> Observe(std::string_view ssid, std::string_view bssid, std::string_view security,
                                          double now);

  // The BSSIDs and SSIDs held.
  std::size_t Tracked();

 private:
  // When each label (by rank) was last advertised.
  using LabelTimes = std::array<std::optional<double>, kSecurityLabels.size()>;

  // A BSSID or an SSID.
  struct Advertiser {
    LabelTimes Seen;
    double LastSeen = 0;
    std::uint32_t Sightings = 0;
    std::optional<double> LastFired;  // BSSIDs only
  };

  // Whether `a` can no longer influence a verdict from `now` on.
  static bool idle(const Advertiser& a, double now);
  // Makes room for one more entry in `map` when it holds the cap.
  static void makeRoom(TextMap<Advertiser>& map, double now);
  // The entry for `key` in `map`, made room for when new.
  static Advertiser& entry(TextMap<Advertiser>& map, std::string_view key, double now);
  // The strongest label ranked above `rank` and advertised within the
  // horizon at `now`.
  static std::optional<int> strongerThan(const LabelTimes& seen, int rank, double now);

  std::mutex mu_;
  TextMap<Advertiser> bssids_;
  TextMap<Advertiser> ssids_;
};

}  // namespace marram::incidents
