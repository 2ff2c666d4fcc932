#pragma once

// The MPDUs the pipeline tests feed: beacons, probe requests, deauthentication
// and disassociation, data and control frames, field by field.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "common/hex.h"
#include "decode/frame_builder.h"
#include "decode/ie.h"
#include "decode/mgmt.h"

namespace marram::ingest::testing {

using decode::testing::FrameBuilder;

inline constexpr MacBytes kBroadcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// Ubiquiti's OUI, which the vendor table knows.
inline constexpr MacBytes kAP = {0x24, 0x5a, 0x4c, 0x00, 0x00, 0x01};
inline constexpr MacBytes kOtherAP = {0x00, 0x13, 0x37, 0x00, 0x00, 0x02};
// A Raspberry Pi, which the vendor table knows.
inline constexpr MacBytes kClient = {0xb8, 0x27, 0xeb, 0x11, 0x22, 0x33};
// Locally administered, as randomized probing addresses are.
inline constexpr MacBytes kRandomClient = {0xda, 0x27, 0xeb, 0x11, 0x22, 0x33};

inline FrameBuilder Header(std::uint8_t type, std::uint8_t subtype, const MacBytes& addr1, const MacBytes& addr2,
                           const MacBytes& addr3, std::uint16_t seqCtrl, std::uint8_t flags = 0) {
  FrameBuilder frame;
  frame.FC(type, subtype, flags).U16(0).Mac(addr1).Mac(addr2).Mac(addr3).U16(seqCtrl);
  return frame;
}

// A WPA2 beacon for `ssid`, with a DS Parameter Set for `dsChannel` when
// given.
inline Bytes Beacon(const MacBytes& bssid, std::string_view ssid, std::optional<std::uint8_t> dsChannel = 11,
                    std::uint16_t seqCtrl = 0x0100) {
  FrameBuilder beacon = Header(0, decode::kSubtypeBeacon, kBroadcast, bssid, bssid, seqCtrl);
  beacon.Fill(8).U16(100).U16(decode::testing::kCapabilityESS | decode::testing::kCapabilityPrivacy);
  beacon.Element(0, ssid).Element(1, {0x82, 0x84, 0x8b, 0x96});
  if (dsChannel.has_value()) {
    beacon.Element(3, {*dsChannel});
  }
  return beacon.Element(48, decode::testing::RSNPayload({decode::testing::kAKMPSK})).Build();
}

inline Bytes ProbeRequest(const MacBytes& source, std::string_view ssid, std::uint16_t seqCtrl = 0x0200) {
  return Header(0, decode::kSubtypeProbeRequest, kBroadcast, source, kBroadcast, seqCtrl)
      .Element(0, ssid)
      .Element(1, {0x02, 0x04})
      .Build();
}

// Deauthentication (subtype 12) or disassociation (subtype 10) from the AP.
inline Bytes Deauth(const MacBytes& bssid, std::uint16_t seqCtrl,
                    std::uint8_t subtype = decode::kSubtypeDeauthentication) {
  return Header(0, subtype, kBroadcast, bssid, bssid, seqCtrl).U16(7).Build();
}

// A QoS data frame from a client to its AP (ToDS).
inline Bytes UplinkData(const MacBytes& bssid, const MacBytes& client, std::uint16_t seqCtrl, bool retry = false) {
  const auto flags = static_cast<std::uint8_t>(decode::testing::kToDS | (retry ? decode::testing::kRetry : 0));
  return Header(2, 8, bssid, client, kBroadcast, seqCtrl, flags).U16(0).Fill(40, 0xaa).Build();
}

// What a beacon or probe response says, for the detectors that read more
// than the inventory does.
struct Announcement {
  std::uint8_t Subtype = decode::kSubtypeBeacon;
  MacBytes To = kBroadcast;
  std::uint16_t SeqCtrl = 0x0100;
  std::uint64_t TSF = 0;
  bool Secured = true;  // WPA2 (an RSN element), else open
  std::uint8_t Channel = 11;
  std::optional<std::uint8_t> SwitchTo;  // a Channel Switch Announcement of this channel
};

inline Bytes Announce(const MacBytes& bssid, std::string_view ssid, const Announcement& a = {}) {
  FrameBuilder frame = Header(0, a.Subtype, a.To, bssid, bssid, a.SeqCtrl);
  for (int byte = 0; byte < 8; ++byte) {
    frame.U8(static_cast<std::uint8_t>(a.TSF >> (8 * byte)));
  }
  frame.U16(100).U16(static_cast<std::uint16_t>(decode::testing::kCapabilityESS |
                                                (a.Secured ? decode::testing::kCapabilityPrivacy : 0)));
  frame.Element(0, ssid).Element(3, {a.Channel});
  if (a.SwitchTo.has_value()) {
    frame.Element(decode::kElementChannelSwitch, {1, *a.SwitchTo, 5});
  }
  if (a.Secured) {
    frame.Element(48, decode::testing::RSNPayload({decode::testing::kAKMPSK}));
  }
  return frame.Build();
}

// An open-system authentication request (transaction 1) from `station`.
inline Bytes AuthRequest(const MacBytes& bssid, const MacBytes& station, std::uint16_t seqCtrl = 0x0300) {
  return Header(0, decode::kSubtypeAuthentication, bssid, station, bssid, seqCtrl).U16(0).U16(1).U16(0).Build();
}

inline Bytes AssocRequest(const MacBytes& bssid, const MacBytes& station, std::string_view ssid,
                          std::uint16_t seqCtrl = 0x0400) {
  return Header(0, decode::kSubtypeAssocRequest, bssid, station, bssid, seqCtrl)
      .U16(0x0431)
      .U16(10)
      .Element(0, ssid)
      .Build();
}

// Message 1 of the 4-way handshake, from the AP to `station`, in the clear.
inline Bytes HandshakeMessage1(const MacBytes& bssid, const MacBytes& station) {
  return Header(2, 0, station, bssid, bssid, 0x0500, decode::testing::kFromDS)
      .Raw({0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00})
      .BE16(0x888e)
      .U8(2)
      .U8(3)
      .BE16(95)
      .U8(2)
      .BE16(0x008a)
      .Fill(93)
      .Build();
}

inline Bytes Ack(const MacBytes& receiver) {
  return FrameBuilder().FC(1, 13).U16(0).Mac(receiver).Build();
}

}  // namespace marram::ingest::testing
