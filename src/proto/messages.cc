/*
 * Turns a frame's payload into a typed record. ParsePayload picks a parser by type code, and each
 * parser compares the size with its layout before reading fixed offsets, because LoadLE and
 * LoadChannel check no bounds themselves. A payload that is too short yields nullopt, never a
 * partly filled record.
 */
#include "proto/messages.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "common/hex.h"
#include "proto/wire.h"

namespace marram::proto {
namespace {

using wire::LoadChannel;
using wire::LoadLE;

std::optional<Message> parseCapturedFrame(ByteView p, Bytes spare) {
  if (p.size() < kCapturedFrameHeaderSize) {
    return std::nullopt;
  }
  const std::size_t captured = LoadLE<std::uint16_t>(p, 15);
  // The first check only proves that the header is there; `captured` comes from the wire and needs
  // its own. With captured = 100 the payload must hold at least 117 bytes.
  if (p.size() < kCapturedFrameHeaderSize + captured) {
    return std::nullopt;
  }
  // Fewer than kFcsSize captured bytes cannot hold a frame check sequence;
  // they are passed on whole.
  const std::size_t mpduSize = captured >= kFcsSize ? captured - kFcsSize : captured;
  // 100 captured bytes give an MPDU of 96, 4 give an empty one, and 3 stay 3.
  const ByteView mpdu = p.subspan(kCapturedFrameHeaderSize, mpduSize);
  // `p` must not view the buffer of `spare`, since assign overwrites it while reading from `p`.
  spare.assign(mpdu.begin(), mpdu.end());
  return CapturedFrame{
      .RadioID = p[0],
      .Ch = LoadChannel(p, 1),
      .RSSI = static_cast<std::int8_t>(p[4]),
      .RateMCS = p[5],
      .Flags = p[6],
      .Timestamp = LoadLE<std::uint64_t>(p, 7),
      .MPDU = std::move(spare),
  };
}

std::optional<Message> parseEdResult(ByteView p) {
  if (p.size() < kEdResultSize) {
    return std::nullopt;
  }
  return EdResult{
      .RadioID = p[0],
      .Ch = LoadChannel(p, 1),
      .Timestamp = LoadLE<std::uint64_t>(p, 4),
      .EdDBm = static_cast<std::int8_t>(p[12]),
      .SweepID = LoadLE<std::uint16_t>(p, 13),
      .Calibrated = p[15] != 0,
  };
}

std::optional<Message> parseStatus(ByteView p) {
  if (p.size() < kStatusSize) {
    return std::nullopt;
  }
  // Country is always two chars long, even when both bytes are zero, so testing it for emptiness
  // does not reveal an unset country.
  return StatusReport{
      .RadioID = p[0],
      .Mode = p[1],
      .Ch = LoadChannel(p, 2),
      .Country = std::string{static_cast<char>(p[5]), static_cast<char>(p[6])},
      .HopCount = p[7],
      .HopDwellMs = LoadLE<std::uint16_t>(p, 8),
      .UptimeS = LoadLE<std::uint32_t>(p, 10),
      .Captured = LoadLE<std::uint32_t>(p, 14),
      .DroppedCRC = LoadLE<std::uint32_t>(p, 18),
      .DroppedBuf = LoadLE<std::uint32_t>(p, 22),
      .FWMajor = p[26],
      .FWMinor = p[27],
  };
}

std::optional<Message> parseIncident(ByteView p) {
  if (p.size() < kIncidentSize) {
    return std::nullopt;
  }
  // Extra is read as one little-endian word, so bytes 12-13 become its low half: F4 01 64 00 gives
  // a retry rate of 500 and a baseline of 100.
  Incident incident{
      .RadioID = p[0],
      .Reason = p[1],
      .Count = LoadLE<std::uint16_t>(p, 8),
      .WindowS = LoadLE<std::uint16_t>(p, 10),
      .Extra = LoadLE<std::uint32_t>(p, 12),
  };
  // Fills bytes 2 to 7, the gap the initializer leaves between Reason and Count.
  std::copy_n(p.begin() + 2, incident.BSSID.size(), incident.BSSID.begin());
  return incident;
}

std::optional<Message> parseOtaStatus(ByteView p) {
  if (p.size() < kOtaStatusSize) {
    return std::nullopt;
  }
  return OtaStatus{
      .Target = p[0],
      .State = p[1],
      .Received = LoadLE<std::uint32_t>(p, 2),
      .Total = LoadLE<std::uint32_t>(p, 6),
      .Err = p[10],
  };
}

std::optional<Message> parseRadioCaps(ByteView p) {
  if (p.size() < kRadioCapsSize) {
    return std::nullopt;
  }
  return RadioCaps{
      .RadioID = p[0],
      .BandMask = p[1],
      .Features = p[2],
      .HwID = p[3],
      .MaxTxDBm = static_cast<std::int8_t>(p[4]),
      .FWMajor = p[5],
      .FWMinor = p[6],
  };
}

}  // namespace

std::optional<Message> ParsePayload(std::uint8_t type, ByteView payload, Bytes spare) {
  switch (type) {
    case MSG_CAPTURED_FRAME:
      return parseCapturedFrame(payload, std::move(spare));
    case MSG_ED_RESULT:
      return parseEdResult(payload);
    case MSG_STATUS:
      return parseStatus(payload);
    case MSG_INCIDENT:
      return parseIncident(payload);
    case MSG_OTA_STATUS:
      return parseOtaStatus(payload);
    case MSG_RADIO_CAPS:
      return parseRadioCaps(payload);
    // Command codes end here too; the caller cannot tell an unknown type from a short payload.
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> ReasonName(std::uint8_t code) {
  // The position is the wire code, so the order must stay: 3 is "retry_rate_anomaly", 11 is
  // "ap_silent", and 12 has no name.
  static constexpr std::array<std::string_view, 12> kNames = {
      "deauth_flood",       "disassoc_flood",     "evil_twin",    "retry_rate_anomaly",
      "broadcast_deauth",   "broadcast_disassoc", "beacon_flood", "karma",
      "security_downgrade", "assoc_flood",        "auth_flood",   "ap_silent",
  };
  if (code >= kNames.size()) {
    return std::nullopt;
  }
  return kNames[code];
}

std::string Incident::BSSIDString() const {
  return MacString(BSSID);
}

}  // namespace marram::proto
