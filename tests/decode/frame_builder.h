#pragma once

// A small builder for 802.11 frames and element payloads, so that test and
// benchmark frames read field by field instead of as hex blobs.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/bytes.h"
#include "common/hex.h"

namespace marram::decode::testing {

// Frame Control flag bits (second byte).
inline constexpr std::uint8_t kToDS = 0x01;
inline constexpr std::uint8_t kFromDS = 0x02;
inline constexpr std::uint8_t kRetry = 0x08;
inline constexpr std::uint8_t kProtected = 0x40;
inline constexpr std::uint8_t kOrder = 0x80;

inline constexpr std::uint16_t kCapabilityESS = 0x0001;
inline constexpr std::uint16_t kCapabilityPrivacy = 0x0010;

inline constexpr std::uint8_t kAKM8021X = 1;
inline constexpr std::uint8_t kAKMPSK = 2;
inline constexpr std::uint8_t kAKMSAE = 8;
inline constexpr std::uint8_t kAKMFTSAE = 9;
inline constexpr std::uint8_t kAKMSuiteB192 = 12;
inline constexpr std::uint8_t kCipherCCMP = 4;

class FrameBuilder {
 public:
  // Frame Control from type and subtype, and the flag byte (kToDS | kRetry ...).
  FrameBuilder& FC(std::uint8_t type, std::uint8_t subtype, std::uint8_t flags = 0) {
    return U8(static_cast<std::uint8_t>((subtype << 4) | (type << 2))).U8(flags);
  }

  FrameBuilder& U8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }

  // Little-endian, as every multi-byte 802.11 field.
  FrameBuilder& U16(std::uint16_t value) {
    return U8(static_cast<std::uint8_t>(value & 0xff)).U8(static_cast<std::uint8_t>(value >> 8));
  }

  // Big-endian, as the fields of EAPOL frames.
  FrameBuilder& BE16(std::uint16_t value) {
    return U8(static_cast<std::uint8_t>(value >> 8)).U8(static_cast<std::uint8_t>(value & 0xff));
  }

  FrameBuilder& Raw(ByteView bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  FrameBuilder& Raw(std::initializer_list<std::uint8_t> bytes) { return Raw(ByteView(bytes.begin(), bytes.size())); }

  FrameBuilder& Mac(const MacBytes& mac) { return Raw(mac); }

  FrameBuilder& Fill(std::size_t count, std::uint8_t value = 0) {
    bytes_.insert(bytes_.end(), count, value);
    return *this;
  }

  // A cipher or AKM suite: an OUI (00-0F-AC unless given) and the suite type.
  FrameBuilder& Suite(std::uint8_t type, std::initializer_list<std::uint8_t> oui = {0x00, 0x0f, 0xac}) {
    return Raw(oui).U8(type);
  }

  // An information element: ID, length and payload.
  FrameBuilder& Element(std::uint8_t id, ByteView payload) {
    return U8(id).U8(static_cast<std::uint8_t>(payload.size())).Raw(payload);
  }

  FrameBuilder& Element(std::uint8_t id, std::string_view text) {
    return Element(id, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  FrameBuilder& Element(std::uint8_t id, std::initializer_list<std::uint8_t> payload) {
    return Element(id, ByteView(payload.begin(), payload.size()));
  }

  Bytes Build() const { return bytes_; }

 private:
  Bytes bytes_;
};

// A management header: Frame Control, Duration, Address 1-3, Sequence Control.
inline FrameBuilder ManagementHeader(std::uint8_t subtype, const MacBytes& addr1, const MacBytes& addr2,
                                     const MacBytes& addr3, std::uint8_t flags = 0) {
  FrameBuilder frame;
  frame.FC(0, subtype, flags).U16(0).Mac(addr1).Mac(addr2).Mac(addr3).U16(0x1230);
  return frame;
}

// A beacon (or, with subtype 5, probe response) up to its first element:
// header, timestamp, beacon interval and capability information.
inline FrameBuilder BeaconStart(const MacBytes& bssid, std::uint16_t capability, std::uint16_t intervalTU = 100,
                                std::uint8_t subtype = 8) {
  constexpr MacBytes kBroadcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  FrameBuilder frame = ManagementHeader(subtype, kBroadcast, bssid, bssid);
  frame.Fill(8).U16(intervalTU).U16(capability);
  return frame;
}

// An RSN element payload: version 1, CCMP group cipher, one CCMP pairwise
// suite and the given AKM suites (00-0F-AC types), capabilities 0.
inline Bytes RSNPayload(std::initializer_list<std::uint8_t> akmTypes) {
  FrameBuilder rsn;
  rsn.U16(1).Suite(kCipherCCMP).U16(1).Suite(kCipherCCMP).U16(static_cast<std::uint16_t>(akmTypes.size()));
  for (const std::uint8_t type : akmTypes) {
    rsn.Suite(type);
  }
  return rsn.U16(0).Build();
}

// The WPA (version 1) vendor element's payload with TKIP and PSK.
inline Bytes WPA1Payload() {
  return FrameBuilder()
      .Raw({0x00, 0x50, 0xf2, 0x01})
      .U16(1)
      .Suite(2, {0x00, 0x50, 0xf2})
      .U16(1)
      .Suite(2, {0x00, 0x50, 0xf2})
      .U16(1)
      .Suite(2, {0x00, 0x50, 0xf2})
      .Build();
}

}  // namespace marram::decode::testing
