/*
 * Lays out the simulated 802.11 frames byte by byte, one MpduWriter per frame, with the calls in
 * wire order. Beacons and probe responses share advertisement and differ only in subtype and first
 * address, while probe requests and deauthentications are written directly. No state survives
 * between calls.
 */
#include "demo/frames.h"

#include "demo/mpdu_writer.h"

namespace marram::demo {
namespace {

constexpr std::uint8_t kSubtypeBeacon = 0x80;
constexpr std::uint8_t kSubtypeProbeResponse = 0x50;
constexpr std::uint8_t kSubtypeProbeRequest = 0x40;
constexpr std::uint8_t kSubtypeDeauth = 0xC0;

constexpr std::uint8_t kElementSSID = 0;
constexpr std::uint8_t kElementDSParams = 3;
constexpr std::uint8_t kElementRSN = 48;

constexpr std::uint16_t kBeaconInterval = 100;
constexpr std::uint16_t kCapabilityESS = 0x0001;
constexpr std::uint16_t kCapabilityPrivacy = 0x0010;

constexpr std::size_t kHeaderSize = 24;

// The length field is a single byte, so the SSID may hold at most 255 bytes. An empty SSID still
// yields an element: ID 0, length 0.
MpduWriter& ssidElement(MpduWriter& w, std::string_view ssid) {
  w.U8(kElementSSID).U8(static_cast<std::uint8_t>(ssid.size()));
  for (const char c : ssid) {
    w.U8(static_cast<std::uint8_t>(c));
  }
  return w;
}

// Beacons and probe responses share their layout after the first address.
Bytes advertisement(std::uint8_t subtype, const AP& ap, const MacBytes& addr1) {
  // Only a reservation: 24 header bytes, 12 fixed ones (8 + 2 + 2), the SSID element, 3 for the
  // channel and 22 for RSN. "HomeNetwork" gives 24 + 12 + 2 + 11 + 3 + 22 = 74; an open network
  // leaves the last 22 unused.
  MpduWriter w(kHeaderSize + 12 + 2 + ap.SSID.size() + 3 + 22);
  w.Header(subtype, 0x00, addr1, ap.BSSID, ap.BSSID)
      .LE64(0)
      .LE16(kBeaconInterval)
      .LE16(ap.Privacy ? kCapabilityESS | kCapabilityPrivacy : kCapabilityESS);
  ssidElement(w, ap.SSID).U8(kElementDSParams).U8(1).U8(ap.Channel);
  if (ap.Privacy) {
    // rsnIE returns the body alone, so the element ID and length are written here.
    const auto rsn = rsnIE(ap.AKM);
    w.U8(kElementRSN).U8(static_cast<std::uint8_t>(rsn.size())).Append(rsn);
  }
  return w.Finish();
}

}  // namespace

std::array<std::uint8_t, 20> rsnIE(std::uint8_t akm) {
  return {0x01, 0x00,                          // version 1
          0x00, 0x0F, 0xAC, 0x04,              // group cipher: CCMP
          0x01, 0x00, 0x00, 0x0F, 0xAC, 0x04,  // one pairwise cipher: CCMP
          0x01, 0x00, 0x00, 0x0F, 0xAC, akm,   // one AKM suite
          0x00, 0x00};                         // capabilities
}

Bytes buildBeacon(const AP& ap) {
  return advertisement(kSubtypeBeacon, ap, kBroadcastMAC);
}

Bytes buildProbeResponse(const AP& ap, const MacBytes& client) {
  return advertisement(kSubtypeProbeResponse, ap, client);
}

Bytes buildProbeRequest(const Client& client) {
  MpduWriter w(kHeaderSize + 2 + client.ProbedSSID.size());
  w.Header(kSubtypeProbeRequest, 0x00, kBroadcastMAC, client.MAC, kBroadcastMAC);
  return ssidElement(w, client.ProbedSSID).Finish();
}

Bytes buildDeauth(const AP& ap, const MacBytes& victim) {
  return MpduWriter(kHeaderSize + 2)
      .Header(kSubtypeDeauth, 0x00, victim, ap.BSSID, ap.BSSID)
      .LE16(kDeauthReason)
      .Finish();
}

}  // namespace marram::demo
