/*
 * Builds the frames heard on one band from the demo network's access points and clients.
 * TrafficOnBand puts the beacons first, then for each client a probe request and, if an access
 * point with its SSID exists on the band, a whole exchange: probe response, RTS, CTS, data up,
 * ack, data down, ack. Each frame takes the base signal strength of the station that sends it.
 */
#include "dongle-emulator/neighbourhood.h"

#include <array>

#include "common/hex.h"
#include "demo/frames.h"
#include "demo/mpdu_writer.h"
#include "demo/network.h"

namespace marram::emulator {
namespace {

using demo::AP;
using demo::Client;
using demo::MpduWriter;

constexpr std::uint8_t kTypeData = 0x08;
constexpr std::uint8_t kToDS = 0x01;
constexpr std::uint8_t kFromDS = 0x02;
constexpr std::uint8_t kProtected = 0x40;
constexpr std::uint8_t kSubtypeRTS = 0xB4;
constexpr std::uint8_t kSubtypeCTS = 0xC4;
constexpr std::uint8_t kSubtypeAck = 0xD4;
constexpr std::uint16_t kControlDuration = 44;
constexpr std::size_t kHeaderSize = 24;
// LLC/SNAP header announcing IPv4.
constexpr std::array<std::uint8_t, 8> kSnapIPv4{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
constexpr std::size_t kPayloadSize = 56;

// An IPv4 payload behind LLC/SNAP; with privacy the whole body is opaque.
Bytes dataFrame(const AP& ap, const Client& client, bool upstream) {
  const auto flags = static_cast<std::uint8_t>((upstream ? kToDS : kFromDS) | (ap.Privacy ? kProtected : 0));
  MpduWriter w(kHeaderSize + kSnapIPv4.size() + kPayloadSize);
  // To DS puts the BSSID first as receiver and the client second as transmitter; From DS puts the
  // client first and the BSSID second. The third address, the far end, is the access point itself
  // both ways.
  if (upstream) {
    w.Header(kTypeData, flags, ap.BSSID, client.MAC, ap.BSSID);
  } else {
    w.Header(kTypeData, flags, client.MAC, ap.BSSID, ap.BSSID);
  }
  const Bytes payload(kPayloadSize, 0x5C);
  // The opaque filler is as long as the LLC/SNAP header, so open and protected bodies are both 8 +
  // 56 = 64 bytes.
  return w.Append(ap.Privacy ? Bytes(kSnapIPv4.size(), 0xE7) : Bytes(kSnapIPv4.begin(), kSnapIPv4.end()))
      .Append(payload)
      .Finish();
}

Bytes rts(const MacBytes& receiver, const MacBytes& transmitter) {
  return MpduWriter(16).U8(kSubtypeRTS).U8(0).LE16(kControlDuration).Mac(receiver).Mac(transmitter).Finish();
}

Bytes shortControl(std::uint8_t subtype, const MacBytes& receiver) {
  return MpduWriter(10).U8(subtype).U8(0).LE16(kControlDuration).Mac(receiver).Finish();
}

// The access point a client is associated with: the one of its band that
// carries the SSID it probes for.
const AP* associatedAP(const Client& client) {
  // A client that probes for no name matches nothing; of several access points that fit, the first
  // in kAPs wins.
  for (const AP& ap : demo::kAPs) {
    if (!client.ProbedSSID.empty() && ap.SSID == client.ProbedSSID && ap.Band == client.Band) {
      return &ap;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<Overheard> TrafficOnBand(std::uint8_t band) {
  std::vector<Overheard> air;
  for (const AP& ap : demo::kAPs) {
    if (ap.Band == band) {
      air.push_back({demo::buildBeacon(ap), ap.RSSIBase});
    }
  }
  for (const Client& client : demo::kClients) {
    if (client.Band != band) {
      continue;
    }
    air.push_back({demo::buildProbeRequest(client), client.RSSIBase});
    const AP* ap = associatedAP(client);
    if (ap == nullptr) {
      continue;
    }
    air.push_back({demo::buildProbeResponse(*ap, client.MAC), ap->RSSIBase});
    air.push_back({rts(ap->BSSID, client.MAC), client.RSSIBase});
    // CTS and ack carry a receiver only, so the signal strength alone ties this frame to the
    // access point as sender.
    air.push_back({shortControl(kSubtypeCTS, client.MAC), ap->RSSIBase});
    air.push_back({dataFrame(*ap, client, true), client.RSSIBase});
    air.push_back({shortControl(kSubtypeAck, client.MAC), ap->RSSIBase});
    air.push_back({dataFrame(*ap, client, false), ap->RSSIBase});
    air.push_back({shortControl(kSubtypeAck, ap->BSSID), client.RSSIBase});
  }
  return air;
}

}  // namespace marram::emulator
