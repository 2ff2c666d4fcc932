#pragma once

// The records exchanged with the store. Integers are signed 64-bit unless
// noted; times are host time (Unix seconds with the fraction).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace marram::store {

// One stored frame.
struct Frame {
  double TS = 0;
  std::uint64_t DeviceTS = 0;
  std::int64_t RadioID = 0;
  std::int64_t Band = 0;
  std::int64_t Channel = 0;
  std::int64_t Width = 0;
  std::int64_t RSSI = 0;
  std::int64_t RateMCS = 0;
  std::int64_t Flags = 0;
  bool Truncated = false;
  Bytes MPDU;
};

// One access point. On input RSSI and TS describe this sighting; on output
// they hold the best RSSI and the last-seen time.
struct AP {
  std::string BSSID;
  std::string Vendor;
  std::string SSID;
  std::int64_t Band = 0;
  std::int64_t Channel = 0;
  std::int64_t Width = 0;
  std::string Security;
  std::int64_t RSSI = 0;
  double TS = 0;
  double FirstSeen = 0;
  std::int64_t Frames = 0;
};

// One client station. On input SSID is the name probed for and Wildcard marks
// an undirected probe; on output SSID is the last name probed for.
struct Client {
  std::string MAC;
  std::string Vendor;
  bool Randomized = false;
  std::string SSID;
  bool Wildcard = false;
  std::int64_t RSSI = 0;
  double TS = 0;
  double FirstSeen = 0;
  std::int64_t WildcardProbes = 0;
  std::int64_t DirectedProbes = 0;
};

// One incident. ID is assigned by the store (0 before insertion); Raw is a
// JSON document.
struct Incident {
  std::int64_t ID = 0;
  double TS = 0;
  std::string Reason;
  std::string BSSID;
  std::int64_t Count = 0;
  std::int64_t WindowS = 0;
  std::string Raw;
};

// Airtime of one (BSSID, band, channel) over a window.
struct AirtimeRow {
  std::string BSSID;
  std::int64_t Band = 0;
  std::int64_t Channel = 0;
  std::int64_t Frames = 0;
  double AvgRSSI = 0;
  std::array<std::int64_t, 8> Histogram{};
};

// Frames of one (minute, band, channel) over all BSSIDs; Minute is the Unix
// time the minute starts.
struct AirtimeMinute {
  std::int64_t Minute = 0;
  std::int64_t Band = 0;
  std::int64_t Channel = 0;
  std::int64_t Frames = 0;
};

// What one BSSID sent in one minute, over every band and channel: its
// frames and their mean RSSI; Minute is the Unix time the minute starts.
struct SignalMinute {
  std::int64_t Minute = 0;
  std::int64_t Frames = 0;
  double AvgRSSI = 0;
};

// An entry of one of the operator's lists; BSSID is empty for an entry that
// covers a whole SSID.
struct ListEntry {
  std::int64_t ID = 0;
  std::string BSSID;
  std::string SSID;
  std::string Label;
  double Added = 0;

  bool operator==(const ListEntry&) const = default;
};

// An allowlist entry, and a rogue flag set by the operator.
using FriendlyNetwork = ListEntry;
using ManualRogue = ListEntry;

// The last status report of one radio.
struct RadioStatus {
  std::int64_t RadioID = 0;
  std::string Port;
  std::int64_t Mode = 0;
  std::int64_t Band = 0;
  std::int64_t Channel = 0;
  std::string Country;
  std::int64_t UptimeS = 0;
  std::int64_t Captured = 0;
  std::int64_t DroppedCRC = 0;
  std::int64_t DroppedBuf = 0;
  std::int64_t FWMajor = 0;
  std::int64_t FWMinor = 0;
  double LastSeen = 0;
};

// A radio's own channel plan: pinned to Channel when HopChannels is empty,
// else hopping those channels (each with Band and Width), HopDwellMs each.
struct RadioChannel {
  std::int64_t Band = 0;
  std::int64_t Channel = 0;
  std::int64_t Width = 0;
  std::vector<std::int64_t> HopChannels;
  std::int64_t HopDwellMs = 0;

  bool operator==(const RadioChannel&) const = default;
};

// Outcome of matching an access point against the allowlist or the rogue
// list: whether any entry matched, whether a BSSID-specific one did, and
// that entry's id (0 unless exact).
struct Match {
  bool Matched = false;
  bool Exact = false;
  std::int64_t ID = 0;

  bool operator==(const Match&) const = default;
};

}  // namespace marram::store
