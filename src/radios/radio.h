#pragma once

// The live record of one radio: what it reported about its hardware and its
// state, how many frames it delivered and when it was last heard from, and
// the operator's role for it. API radio lists and "radio" events carry it.

#include <cstdint>
#include <string>

#include "common/json_writer.h"

namespace marram::radios {

struct Radio {
  int RadioID = 0;
  // Serial port of the latest capability or status report, or of the first
  // captured frame while no report has come; empty for a role-only record.
  std::string Port;
  // From the capability report.
  std::uint8_t BandMask = 0;
  std::uint8_t Features = 0;
  std::uint8_t HwID = 0;
  std::int8_t MaxTxDBm = 0;
  std::uint8_t FWMajor = 0;
  std::uint8_t FWMinor = 0;
  bool HasCaps = false;
  // From the status report; Mode, Band and Channel are -1 until the first.
  int Mode = -1;
  int Band = -1;
  int Channel = -1;
  int Width = 0;
  int HopCount = 0;
  int HopDwellMs = 0;
  // Captured frames received since the host started.
  std::int64_t Frames = 0;
  // Captured frames the host dropped because it could not keep up.
  std::int64_t DroppedFrames = 0;
  // Host time of the last report or captured frame; 0 if none yet.
  double LastSeen = 0;
  // Operator role: "any", "capture", "survey", "wids", "idle" or empty.
  std::string Role;
  // The radio's own uptime and counters from its last status report (0
  // until the first): frames captured, and frames it dropped for a bad
  // checksum or a full buffer.
  std::uint32_t UptimeS = 0;
  std::uint32_t RadioCaptured = 0;
  std::uint32_t RadioDroppedCRC = 0;
  std::uint32_t RadioDroppedBuf = 0;
  // Host time of the last status report; 0 if none yet.
  double LastReport = 0;
  // Whether Port is open and being read: false from the moment the host
  // lost it (unplugged, failed or closed) until it is opened again, and for
  // a record without a port.
  bool LinkUp = false;

  // False for band codes of 32 and above, and for codes outside the mask.
  bool SupportsBand(unsigned band) const { return band < 32 && ((static_cast<unsigned>(BandMask) >> band) & 1U) != 0; }
  bool TrueEnergyDetect() const { return (Features & 0x01) != 0; }

  bool operator==(const Radio&) const = default;
};

// Writes the record as one JSON object; "dropped_frames" is left out when 0,
// "role" when empty. Then, always: "uptime_s", "radio_captured",
// "radio_dropped_crc", "radio_dropped_buf", "last_report" and "link" ("up"
// or "down").
void ToJson(JsonWriter& w, const Radio& r);

}  // namespace marram::radios
