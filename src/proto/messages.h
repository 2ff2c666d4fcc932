#pragma once

// The device messages: the reports a dongle sends (type codes below 0x80),
// parsed into records, and the codes of the commands the host sends. All
// multi-byte wire integers are little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/bytes.h"

namespace marram::proto {

enum MsgType : std::uint8_t {
  MSG_CAPTURED_FRAME = 0x01,
  MSG_ED_RESULT = 0x02,
  MSG_STATUS = 0x03,
  MSG_INCIDENT = 0x06,
  MSG_OTA_STATUS = 0x08,
  MSG_RADIO_CAPS = 0x09,
  CMD_SET_CHANNEL = 0x81,
  CMD_START = 0x83,
  CMD_STOP = 0x84,
  CMD_SET_CHANNEL_SET = 0x85,
  CMD_OTA_BEGIN = 0x8B,
  CMD_OTA_DATA = 0x8C,
  CMD_OTA_END = 0x8D,
  CMD_OTA_ABORT = 0x8E,
  CMD_SAT_RELAY = 0x94,
  CMD_GET_CAPS = 0x95,
};

// Payload sizes of the device reports' fixed layouts; a longer payload is
// parsed from its prefix. A captured frame's header is followed by its L
// captured bytes, the last kFcsSize of them the 802.11 frame check sequence.
inline constexpr std::size_t kCapturedFrameHeaderSize = 17;
inline constexpr std::size_t kEdResultSize = 16;
inline constexpr std::size_t kStatusSize = 28;
inline constexpr std::size_t kIncidentSize = 16;
inline constexpr std::size_t kOtaStatusSize = 11;
inline constexpr std::size_t kRadioCapsSize = 7;
inline constexpr std::size_t kFcsSize = 4;

// Band code 0 = 2.4 GHz, 1 = 5 GHz, 2 = 6 GHz. Width code 0 = 20 MHz,
// 1 = 40 MHz with the secondary channel above, 2 = 40 MHz below.
struct ChannelRef {
  std::uint8_t Band = 0;
  std::uint8_t Channel = 0;
  std::uint8_t Width = 0;

  bool operator==(const ChannelRef&) const = default;
};

// One 802.11 frame captured by a radio.
struct CapturedFrame {
  std::uint8_t RadioID = 0;
  ChannelRef Ch;
  std::int8_t RSSI = 0;
  std::uint8_t RateMCS = 0;
  std::uint8_t Flags = 0;
  std::uint64_t Timestamp = 0;
  // The captured bytes without the frame check sequence.
  Bytes MPDU;

  // Bit 2 of Flags: the device cut the MPDU short.
  bool Truncated() const { return (Flags & 0x04) != 0; }

  bool operator==(const CapturedFrame&) const = default;
};

// An energy-detect measurement.
struct EdResult {
  std::uint8_t RadioID = 0;
  ChannelRef Ch;
  std::uint64_t Timestamp = 0;
  std::int8_t EdDBm = 0;
  std::uint16_t SweepID = 0;
  bool Calibrated = false;

  bool operator==(const EdResult&) const = default;
};

// A radio's periodic status. Mode: 0 idle, 1 capturing, 2 energy detect,
// 3 capture and energy detect.
struct StatusReport {
  std::uint8_t RadioID = 0;
  std::uint8_t Mode = 0;
  ChannelRef Ch;
  // Two bytes from the wire, unchecked.
  std::string Country;
  std::uint8_t HopCount = 0;
  std::uint16_t HopDwellMs = 0;
  std::uint32_t UptimeS = 0;
  std::uint32_t Captured = 0;
  std::uint32_t DroppedCRC = 0;
  std::uint32_t DroppedBuf = 0;
  std::uint8_t FWMajor = 0;
  std::uint8_t FWMinor = 0;

  bool operator==(const StatusReport&) const = default;
};

// An attack or anomaly that a radio detected itself.
struct Incident {
  std::uint8_t RadioID = 0;
  std::uint8_t Reason = 0;
  std::array<std::uint8_t, 6> BSSID{};
  std::uint16_t Count = 0;
  std::uint16_t WindowS = 0;
  std::uint32_t Extra = 0;

  // Low 16 bits of Extra: the retry rate x 1000 (retry_rate_anomaly).
  std::uint16_t RetryRateX1000() const { return static_cast<std::uint16_t>(Extra & 0xFFFF); }
  // High 16 bits of Extra: the baseline retry rate x 1000.
  std::uint16_t BaselineX1000() const { return static_cast<std::uint16_t>(Extra >> 16); }
  // The BSSID as lower-case colon-separated hexadecimal.
  std::string BSSIDString() const;

  bool operator==(const Incident&) const = default;
};

// Progress of a firmware update. State: 0 idle, 1 receiving, 2 writing,
// 3 verifying, 4 complete, 5 error.
struct OtaStatus {
  std::uint8_t Target = 0;
  std::uint8_t State = 0;
  std::uint32_t Received = 0;
  std::uint32_t Total = 0;
  std::uint8_t Err = 0;

  bool operator==(const OtaStatus&) const = default;
};

// What a radio can do.
struct RadioCaps {
  std::uint8_t RadioID = 0;
  // Bit b set: band code b supported.
  std::uint8_t BandMask = 0;
  // Bit 0: true energy detection; other bits raw.
  std::uint8_t Features = 0;
  std::uint8_t HwID = 0;
  std::int8_t MaxTxDBm = 0;
  std::uint8_t FWMajor = 0;
  std::uint8_t FWMinor = 0;

  // False for band codes of 8 and above.
  bool SupportsBand(unsigned band) const { return band < 8 && ((BandMask >> band) & 1) != 0; }
  bool TrueEnergyDetect() const { return (Features & 0x01) != 0; }

  bool operator==(const RadioCaps&) const = default;
};

// One parsed device report.
using Message = std::variant<CapturedFrame, EdResult, StatusReport, Incident, OtaStatus, RadioCaps>;

// The record of a device report, or nothing when the type is not one of the
// six device reports or the payload is shorter than its fixed layout. The
// record owns its bytes; fields are passed on without range checks. A
// captured frame's bytes are copied into `spare`, whose capacity is reused.
std::optional<Message> ParsePayload(std::uint8_t type, ByteView payload, Bytes spare = {});

// The name of a device incident reason code ("deauth_flood", ...), or nothing
// for a code outside the table.
std::optional<std::string_view> ReasonName(std::uint8_t code);

}  // namespace marram::proto
