#pragma once

// The 802.11 MAC header: Frame Control, addresses and the control fields that
// follow them, parsed from a captured MPDU (the bytes from Frame Control on,
// no capture header in front).
//
// Everything here is pure and may be called from any number of threads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/error.h"
#include "common/hex.h"

namespace marram::decode {

// Frame types as Frame Control carries them; type 3 is the extension type.
inline constexpr std::uint8_t kTypeManagement = 0;
inline constexpr std::uint8_t kTypeControl = 1;
inline constexpr std::uint8_t kTypeData = 2;

// Management subtypes the decoders parse.
inline constexpr std::uint8_t kSubtypeAssocRequest = 0;
inline constexpr std::uint8_t kSubtypeReassocRequest = 2;
inline constexpr std::uint8_t kSubtypeProbeRequest = 4;
inline constexpr std::uint8_t kSubtypeProbeResponse = 5;
inline constexpr std::uint8_t kSubtypeBeacon = 8;
inline constexpr std::uint8_t kSubtypeDisassociation = 10;
inline constexpr std::uint8_t kSubtypeAuthentication = 11;
inline constexpr std::uint8_t kSubtypeDeauthentication = 12;
inline constexpr std::uint8_t kSubtypeAction = 13;
inline constexpr std::uint8_t kSubtypeActionNoAck = 14;

// Six address bytes in the order in which they stand in the frame.
struct MACAddr {
  MacBytes Octets{};

  // "00:11:22:aa:bb:cc": the MAC and BSSID text used throughout the system.
  std::string String() const { return MacString(Octets); }
  // The same text, held in place.
  MacText Text() const { return MacText(Octets); }

  // True when the locally-administered bit (0x02 of the first byte) is set,
  // as it is for randomized client addresses.
  bool IsLocallyAdministered() const { return (Octets[0] & 0x02) != 0; }

  friend bool operator==(const MACAddr&, const MACAddr&) = default;
};

// The two Frame Control bytes, unpacked.
struct FrameControl {
  std::uint8_t Version = 0;
  std::uint8_t Type = 0;
  std::uint8_t Subtype = 0;
  bool ToDS = false;
  bool FromDS = false;
  bool MoreFrag = false;
  bool Retry = false;
  bool PwrMgmt = false;
  bool MoreData = false;
  bool Protected = false;
  bool Order = false;

  // "management", "control", "data" or "extension".
  std::string_view TypeName() const;

  // The subtype's label ("beacon", "rts", "qos_data", ...), or "unknown_0x"
  // followed by the subtype in lower-case hexadecimal for a combination that
  // has none. The text is static; the view never dangles.
  std::string_view SubtypeName() const;

  // True for data subtypes 8-15, the ones that carry a QoS Control field.
  bool hasQoS() const { return Type == kTypeData && (Subtype & 0x08) != 0; }
};

// Unpacks Frame Control from the first and second byte of an MPDU.
FrameControl ParseFrameControl(std::uint8_t first, std::uint8_t second);

// A parsed MAC header. Fields whose presence flag is false, and addresses the
// frame type does not carry, are all zero.
struct MACHeader {
  FrameControl FC;
  std::uint16_t DurationID = 0;
  MACAddr Addr1;
  MACAddr Addr2;
  bool HasAddr3 = false;
  MACAddr Addr3;
  bool HasSeqCtrl = false;
  std::uint16_t SeqCtrl = 0;  // raw: fragment number in bits 0-3, sequence number in bits 4-15
  bool HasAddr4 = false;
  MACAddr Addr4;
  bool HasQoS = false;
  std::uint16_t QoSCtrl = 0;
  std::size_t BodyOffset = 0;  // first byte after the header

  // The BSSID the header names: Address 3 of management frames; for data
  // frames Address 3, 2 or 1 by (ToDS, FromDS) = (0,0), (0,1), (1,0).
  // Nothing for four-address data frames, control and extension frames.
  std::optional<MACAddr> BSSID() const;
};

// Parses the MAC header at the front of `mpdu`. Fails with a "decode: ..."
// error naming the first field that does not fit. Never reads outside
// `mpdu`; the protocol version, the Protected flag and any HT Control field
// are not looked at.
Result<MACHeader> ParseMACHeader(ByteView mpdu);

}  // namespace marram::decode
