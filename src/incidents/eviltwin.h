#pragma once

// Detects evil twins: a further BSSID advertising an SSID that another BSSID
// already advertises on the same band. Each further BSSID fires once, the
// first time it is seen; the same SSID on another band is a different key (a
// dual-band access point is not a twin).
//
// Each twin is judged against the SSID's other BSSIDs on the band: a weaker
// security label, a channel outside the country's plan, another vendor block
// (OUI), a locally administered address among globally administered ones, or
// another beacon interval or basic capabilities each count against it; the
// confidence says how much. Campus and mesh networks (many BSSIDs, one
// vendor, one security) read as low: likely the same network.
//
// Bounded under forged beacons: a key or BSSID not seen for kTwinHorizonS is
// forgotten (a network on the air beacons ten times a second, so its verdicts
// never change), at most kMaxTwinKeys keys and kMaxTwinBSSIDsPerKey BSSIDs per
// key are held, forgetting first those seen only once (what a flooding tool
// forges), and a key fires at most kTwinIncidentBudget twins per
// kTwinBudgetWindowS (kTwinHighBudget for high-confidence ones), so that a
// flood of forged BSSIDs for one SSID reads as a handful of incidents.
//
// Thread-safe: Observe holds the tracker's one lock for its whole run.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "incidents/text_map.h"
#include "regdomain/regdomain.h"

namespace marram::incidents {

inline constexpr double kTwinHorizonS = 3600.0;
inline constexpr std::size_t kMaxTwinKeys = 4096;
inline constexpr std::size_t kMaxTwinBSSIDsPerKey = 32;
inline constexpr double kTwinBudgetWindowS = 60.0;
inline constexpr int kTwinIncidentBudget = 5;
inline constexpr int kTwinHighBudget = 20;

// The reasons a twin is judged by, as its incident names them.
inline constexpr std::string_view kReasonWeakerSecurity = "weaker_security";
inline constexpr std::string_view kReasonChannelOutsidePlan = "channel_outside_plan";
inline constexpr std::string_view kReasonOtherVendor = "other_vendor";
inline constexpr std::string_view kReasonLocallyAdministered = "locally_administered";
inline constexpr std::string_view kReasonOtherBeaconInterval = "other_beacon_interval";
inline constexpr std::string_view kReasonOtherCapabilities = "other_capabilities";
// No reason against it: same security and vendor block as the others.
inline constexpr std::string_view kReasonLikelySameNetwork = "likely_same_network";

enum class Confidence { kLow, kMedium, kHigh };

// "low", "medium" or "high".
std::string_view ConfidenceName(Confidence confidence);

// What a beacon or probe response says of its BSSID.
struct BeaconTraits {
  std::string_view Security;  // the decoder's label: "open", "wep", "wpa", "wpa2", "wpa/wpa2", "wpa3"
  std::uint16_t BeaconIntervalTU = 0;
  std::uint16_t Capabilities = 0;  // the Capability Information field
  int Channel = 0;                 // from the DS Parameter Set; 0 when unknown
};

struct TwinVerdict {
  Confidence Level = Confidence::kLow;
  // The reasons against the twin, strongest first; kReasonLikelySameNetwork
  // alone when there are none.
  std::vector<std::string_view> Reasons;

  bool operator==(const TwinVerdict&) const = default;
};

class EvilTwinTracker {
 public:
  // `plan` holds the 2.4 GHz channels the country allows.
  explicit EvilTwinTracker(regdomain::Domain plan = regdomain::Fallback());

  EvilTwinTracker(const EvilTwinTracker&) = delete;
  EvilTwinTracker& operator=(const EvilTwinTracker&) = delete;

  // Notes that `bssid` advertised `ssid` (as received) on band code `band`
  // at host time `now` (seconds). A verdict when the BSSID is new to the
  // (band, SSID) key, the key already had another BSSID, and the key's
  // budget allows another incident. An empty SSID or BSSID answers nothing
  // and changes nothing.
  std::optional<TwinVerdict> Observe(std::uint8_t band, std::string_view ssid, std::string_view bssid,
                                     const BeaconTraits& traits, double now);

  // The keys and BSSIDs held.
  std::size_t TrackedKeys();
  std::size_t TrackedBSSIDs();

 private:
  struct Member {
    int SecurityRank = 0;
    std::uint16_t BeaconIntervalTU = 0;
    std::uint16_t Capabilities = 0;
    double LastSeen = 0;
    std::uint32_t Sightings = 0;
  };
  struct Key {
    TextMap<Member> Members;
    double LastSeen = 0;
    std::uint32_t Sightings = 0;
    double BudgetStart = 0;
    int Fired = 0;
    int FiredHigh = 0;
  };

  // `member`, new as `bssid`, against the key's others (all on the air).
  TwinVerdict judge(const Key& key, std::string_view bssid, const Member& member, std::uint8_t band, int channel) const;
  // Whether the key may fire a twin of `level` at `now`; counts it if so.
  static bool spend(Key& key, Confidence level, double now);
  // Makes room for one more key, forgetting stale and flood-like ones.
  void makeRoomForKey(double now);
  // Makes room for one more BSSID in `key`, which holds no stale ones.
  static void makeRoomForMember(Key& key);

  const regdomain::Domain plan_;
  std::mutex mu_;
  // "<band>|<ssid>" to its BSSIDs.
  TextMap<Key> keys_;
};

}  // namespace marram::incidents
