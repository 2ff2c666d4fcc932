/*
 * Makes a list of captured 802.11 frames like those of a crowded office, from a seed and the
 * radios' channels. The Office constructor sets up access points and stations; Frames then fills
 * one slot at a time, with a pending retry first, then a duplicate, then a scheduled
 * deauthentication, and otherwise a weighted draw. Random choices come from one generator, so
 * adding, removing or moving a draw changes the frames after it for the same seed. At least one
 * channel is needed, as access points are dealt out over the radios.
 */
#include "dongle-emulator/office_mix.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/bytes.h"
#include "common/hex.h"
#include "demo/frames.h"
#include "demo/mpdu_writer.h"

namespace marram::emulator {
namespace {

using demo::MpduWriter;

// First Frame Control byte of each kind: subtype << 4 | type << 2.
constexpr std::uint8_t kFcProbeRequest = 0x40;
constexpr std::uint8_t kFcProbeResponse = 0x50;
constexpr std::uint8_t kFcBeacon = 0x80;
constexpr std::uint8_t kFcDeauth = 0xC0;
constexpr std::uint8_t kFcBlockAck = 0x94;
constexpr std::uint8_t kFcRTS = 0xB4;
constexpr std::uint8_t kFcCTS = 0xC4;
constexpr std::uint8_t kFcAck = 0xD4;
constexpr std::uint8_t kFcQoSData = 0x88;
constexpr std::uint8_t kFcQoSNull = 0xC8;
// Second Frame Control byte.
constexpr std::uint8_t kToDS = 0x01;
constexpr std::uint8_t kFromDS = 0x02;
constexpr std::uint8_t kRetry = 0x08;
constexpr std::uint8_t kProtected = 0x40;

constexpr std::uint16_t kCapESS = 0x0001;
constexpr std::uint16_t kCapPrivacy = 0x0010;
constexpr std::uint16_t kCapShortPreamble = 0x0020;
constexpr std::uint16_t kCapShortSlot = 0x0400;
constexpr std::uint16_t kBeaconIntervalTU = 100;
// The same interval as kBeaconIntervalTU, at 1024 microseconds per time unit: 100 * 1024 = 102400.
// Change the two together.
constexpr std::uint64_t kBeaconIntervalMicros = 102400;

constexpr std::uint8_t kElemSSID = 0;
constexpr std::uint8_t kElemRates = 1;
constexpr std::uint8_t kElemDSParams = 3;
constexpr std::uint8_t kElemTIM = 5;
constexpr std::uint8_t kElemCountry = 7;
constexpr std::uint8_t kElemERP = 42;
constexpr std::uint8_t kElemHTCaps = 45;
constexpr std::uint8_t kElemRSN = 48;
constexpr std::uint8_t kElemExtRates = 50;
constexpr std::uint8_t kElemHTOperation = 61;
constexpr std::uint8_t kElemExtCaps = 127;
constexpr std::uint8_t kElemVHTCaps = 191;
constexpr std::uint8_t kElemVHTOperation = 192;
constexpr std::uint8_t kElemVendor = 221;

constexpr std::array<std::uint8_t, 8> kRates24{0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24};
constexpr std::array<std::uint8_t, 4> kExtRates24{0x30, 0x48, 0x60, 0x6c};
constexpr std::array<std::uint8_t, 8> kRates5{0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c};
// DTIM count 0 of period 3, no traffic buffered.
constexpr std::array<std::uint8_t, 4> kTIM{0x00, 0x03, 0x00, 0x00};
constexpr std::array<std::uint8_t, 6> kCountry24{'U', 'S', ' ', 0x01, 0x0b, 0x1e};
constexpr std::array<std::uint8_t, 9> kCountry5{'U', 'S', ' ', 0x24, 0x04, 0x17, 0x95, 0x05, 0x1e};
constexpr std::array<std::uint8_t, 8> kExtCaps{0x04, 0x00, 0x08, 0x80, 0x01, 0x00, 0x00, 0x40};
// HT capabilities of an access point and of a station: capability info,
// A-MPDU parameters and two spatial streams; the rest zero.
constexpr std::array<std::uint8_t, 26> kHTCapsAP{0xef, 0x01, 0x17, 0xff, 0xff};
constexpr std::array<std::uint8_t, 26> kHTCapsStation{0x2d, 0x00, 0x1b, 0xff, 0xff};
constexpr std::size_t kHTOperationSize = 22;
constexpr std::array<std::uint8_t, 12> kVHTCaps{0x91, 0x59, 0x82, 0x0f, 0xea, 0xff, 0x00, 0x00, 0xea, 0xff, 0x00, 0x00};
// WMM parameter element: OUI 00:50:F2, type 2, subtype 1, version 1, then
// the QoS info and the four access categories.
constexpr std::array<std::uint8_t, 24> kWMM{0x00, 0x50, 0xf2, 0x02, 0x01, 0x01, 0x80, 0x00, 0x03, 0xa4, 0x00, 0x00,
                                            0x27, 0xa4, 0x00, 0x00, 0x42, 0x43, 0x5e, 0x00, 0x62, 0x32, 0x2f, 0x00};
// WPS element: version 1.0, configured, AP setup not locked.
constexpr std::array<std::uint8_t, 19> kWPS{0x00, 0x50, 0xf2, 0x04, 0x10, 0x4a, 0x00, 0x01, 0x10, 0x10,
                                            0x44, 0x00, 0x01, 0x02, 0x10, 0x57, 0x00, 0x01, 0x00};
// LLC/SNAP header announcing IPv4.
constexpr std::array<std::uint8_t, 8> kSnapIPv4{0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
constexpr std::size_t kCCMPHeaderSize = 8;
constexpr std::size_t kMICSize = 8;

constexpr std::uint8_t kAKM8021X = 1;
constexpr std::uint8_t kAKMPSK = 2;
constexpr std::uint8_t kAKMSAE = 8;

// Shares of the frames picked when no retry, duplicate or flood frame is
// due: beacons, data (retries come on top), control, probe requests and
// probe responses.
enum class Kind { Beacon, Data, Control, ProbeRequest, ProbeResponse };
// Indexed by the values of Kind, so both must keep the same order. The weights need not add up to
// 100: they sum to 93.3, and a beacon comes out of 40 / 93.3, about 43 percent, of these draws.
constexpr std::array<double, 5> kKindWeights{40.0, 27.3, 14.0, 7.5, 4.5};
enum class ControlKind { Ack, BlockAck, RTS, CTS };
constexpr std::array<double, 4> kControlWeights{6.0, 3.0, 2.5, 2.5};
// Data bodies: short (acknowledgements, DNS, keep-alives), medium and full.
constexpr std::array<double, 3> kBodySizeWeights{45.0, 15.0, 40.0};
constexpr std::array<std::pair<int, int>, 3> kBodySizes{{{40, 120}, {200, 600}, {1200, 1500}}};
constexpr double kRetryShare = 0.1;
// A fifth of the uplink data frames are QoS nulls (power-save signalling).
constexpr double kUplinkNullShare = 0.2;
// A flood takes every fourth of the first 32 * 4 = 128 slots in each kMixFloodEvery: 0, 4, 8 up to
// 124. Other traffic fills the gaps, and a retry or duplicate that falls on a flood slot takes its
// place.
constexpr std::size_t kFloodFrames = 32;
constexpr std::size_t kFloodStride = 4;
constexpr std::size_t kFloodTargets = 3;
constexpr std::uint64_t kMicrosPerFrame = 10;
constexpr int kRSSIJitter = 3;
constexpr int kWeakestRSSI = -95;
// A duplicate is heard this much weaker at most by the farther radio.
constexpr int kDuplicateFade = 20;

using OUI = std::array<std::uint8_t, 3>;
// Vendors the host knows and some it does not.
constexpr std::array<OUI, 5> kAPOUIs{
    {{0x24, 0x5a, 0x4c}, {0x50, 0xc7, 0xbf}, {0xec, 0x08, 0x6b}, {0x00, 0x1d, 0x7e}, {0xf0, 0x9f, 0xc2}}};
constexpr std::array<OUI, 4> kStationOUIs{
    {{0xb8, 0x27, 0xeb}, {0xdc, 0xa6, 0x32}, {0x3c, 0x22, 0xfb}, {0xa4, 0x83, 0xe7}}};
constexpr MacBytes kGateway{0x00, 0x1d, 0x7e, 0x00, 0x00, 0x01};

// State of one simulated access point. Beacons, probe responses and downlink data share Seq, so a
// listener sees one continuous run of sequence numbers.
struct AccessPoint {
  MacBytes BSSID{};
  std::string SSID;
  // Beacons leave the SSID out; probe responses still carry it.
  bool Hidden = false;
  std::uint8_t Radio = 0;
  // RSN AKM suite type; 0 for an open network.
  std::uint8_t AKM = 0;
  bool WPS = false;
  int RSSI = 0;
  std::uint16_t Seq = 0;
  std::uint64_t TSF = 0;
};

// AP is an index into Office's aps_. Seq numbers uplink data, and the probe requests too unless
// the station is randomized.
struct Station {
  MacBytes MAC{};
  std::size_t AP = 0;
  bool Randomized = false;
  int RSSI = 0;
  std::uint16_t Seq = 0;
  // A randomized station scans from an address of its own that changes
  // every few probes, each with its own sequence numbers.
  MacBytes ScanMAC{};
  std::uint16_t ScanSeq = 0;
  int ScansLeft = 0;
};

ByteView textBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The length field is one byte, so a payload must be at most 255 bytes; a longer one would wrap
// and garble the elements after it.
MpduWriter& element(MpduWriter& w, std::uint8_t id, ByteView payload) {
  return w.U8(id).U8(static_cast<std::uint8_t>(payload.size())).Append(payload);
}

// Frame Control, duration and three addresses, then Sequence Control.
MpduWriter& header(MpduWriter& w, std::uint8_t fc0, std::uint8_t fc1, std::uint16_t duration, const MacBytes& addr1,
                   const MacBytes& addr2, const MacBytes& addr3, std::uint16_t seqCtrl) {
  return w.U8(fc0).U8(fc1).LE16(duration).Mac(addr1).Mac(addr2).Mac(addr3).LE16(seqCtrl);
}

// The next Sequence Control of a transmitter: sequence number in the high
// twelve bits, fragment 0.
std::uint16_t nextSeq(std::uint16_t& counter) {
  // The counter runs from 0 to 4095: at 0x0FFF this returns 0xFFF0 and the counter goes back to 0.
  const auto seqCtrl = static_cast<std::uint16_t>(counter << 4);
  counter = static_cast<std::uint16_t>((counter + 1) & 0x0FFF);
  return seqCtrl;
}

// Control frames have no Sequence Control: an ack gives 0xD4 & 0x0C = 0x04 and is false, QoS data
// gives 0x88 & 0x0C = 0x08 and is true. An empty MPDU makes at() throw.
bool hasSequenceControl(const Bytes& mpdu) {
  constexpr std::uint8_t kTypeMask = 0x0C;
  constexpr std::uint8_t kTypeControl = 0x04;
  return (mpdu.at(0) & kTypeMask) != kTypeControl;
}

class Office {
 public:
  Office(std::span<const proto::ChannelRef> channels, std::uint32_t seed)
      : channels_(channels.begin(), channels.end()), bandPeers_(channels.size()), rng_(seed) {
    // With radios on bands 0, 1 and 1 the lists become {}, {2} and {1}. A radio with an empty list
    // never has its frames duplicated.
    for (std::size_t radio = 0; radio < channels_.size(); ++radio) {
      for (std::size_t other = 0; other < channels_.size(); ++other) {
        if (other != radio && channels_[other].Band == channels_[radio].Band) {
          bandPeers_[radio].push_back(static_cast<std::uint8_t>(other));
        }
      }
    }
    for (int i = 0; i < kMixAccessPoints; ++i) {
      aps_.push_back(newAccessPoint(i));
    }
    for (int i = 0; i < kMixStations; ++i) {
      stations_.push_back(newStation(i));
    }
  }

  std::vector<proto::CapturedFrame> Frames(std::size_t count) {
    std::vector<proto::CapturedFrame> out;
    out.reserve(count);
    // Originals that another radio on their band may hear again, oldest
    // first.
    std::deque<std::size_t> recent;
    std::optional<proto::CapturedFrame> retry;
    for (std::size_t i = 0; i < count; ++i) {
      // An original in slot s can be duplicated up to and including slot s + kMixDuplicateSpan.
      // Slots are added in rising order, so looking at the front is enough.
      while (!recent.empty() && recent.front() + kMixDuplicateSpan < i) {
        recent.pop_front();
      }
      bool duplicate = false;
      proto::CapturedFrame frame;
      // A retry takes the slot right after its data frame, ahead of everything else, so nothing
      // comes between them. One made in the last slot is left out.
      if (retry) {
        frame = std::move(*retry);
        // Moving the frame out leaves the optional set, so without the reset the next slot would
        // emit the emptied frame.
        retry.reset();
      } else if (!recent.empty() && chance(kMixDuplicateShare)) {
        frame = duplicateOf(out[recent[between<std::size_t>(0, recent.size() - 1)]]);
        duplicate = true;
      } else if (const std::size_t phase = i % kMixFloodEvery;
                 phase < kFloodFrames * kFloodStride && phase % kFloodStride == 0) {
        // Successive floods take turns on the first three access points: the first names aps_[0],
        // the second aps_[1], and the fourth aps_[0] again.
        frame = deauth(aps_[(i / kMixFloodEvery) % kFloodTargets]);
      } else {
        frame = original(retry);
      }
      // Set here for every kind of frame, so a copied duplicate or retry gets the time of its own
      // slot: slot 500 is stamped 5000.
      frame.Timestamp = i * kMicrosPerFrame;
      // Duplicates are kept out so that a copy is not copied again, and control frames because
      // they have no sequence number to recognise a copy by. The test for peers is what lets
      // duplicateOf pick one without checking.
      if (!duplicate && hasSequenceControl(frame.MPDU) && !bandPeers_[frame.RadioID].empty()) {
        recent.push_back(i);
      }
      out.push_back(std::move(frame));
    }
    return out;
  }

 private:
  // Both ends are included, which is why callers pass size() - 1 for an index. lo must not exceed
  // hi, and an empty container would wrap to a huge range.
  template <typename Int>
  Int between(Int lo, Int hi) {
    return std::uniform_int_distribution<Int>(lo, hi)(rng_);
  }
  // Draws an int because uniform_int_distribution is not defined for 8-bit types.
  std::uint8_t randomByte() { return static_cast<std::uint8_t>(between(0, 255)); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  int jitter(int rssi) { return std::max(kWeakestRSSI, rssi + between(-kRSSIJitter, kRSSIJitter)); }
  bool fiveGHz(std::uint8_t radio) const { return channels_[radio].Band != 0; }

  AccessPoint newAccessPoint(int i) {
    // Everything but signal strength, sequence number and TSF follows from i and the number of
    // radios, so the networks do not vary with the seed. The index fills two BSSID bytes, which
    // keeps addresses distinct for up to 65536 access points.
    AccessPoint ap;
    const OUI& oui = kAPOUIs[static_cast<std::size_t>(i) % kAPOUIs.size()];
    ap.BSSID = {oui[0], oui[1], oui[2], static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 0x10};
    ap.Radio = static_cast<std::uint8_t>(static_cast<std::size_t>(i) % channels_.size());
    // A fifth are the office's own network, spread over many access points;
    // the rest are neighbours.
    switch (i % 10) {
      case 0:
        ap.SSID = "acme-corp";
        ap.AKM = kAKM8021X;
        break;
      case 5:
        ap.SSID = "acme-guest";
        break;
      default:
        // Multiplying by an odd number scatters the names without repeating any for i below 65536:
        // i = 1 gives 7919, or neighbour-1eef.
        ap.SSID = fmt::format("neighbour-{:04x}", i * 7919 % 0x10000);
        ap.AKM = i % 3 == 0 ? kAKMSAE : kAKMPSK;
        ap.Hidden = i % 25 == 1;
        break;
    }
    ap.WPS = i % 3 == 1;
    ap.RSSI = between(-88, -38);
    ap.Seq = between<std::uint16_t>(0, 0x0FFF);
    ap.TSF = between<std::uint64_t>(0, 1ULL << 40);
    return ap;
  }

  Station newStation(int i) {
    Station sta;
    const OUI& oui = kStationOUIs[static_cast<std::size_t>(i) % kStationOUIs.size()];
    sta.MAC = {oui[0], oui[1], oui[2], 0x5a, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    // The factor 37 spreads successive stations out, and aps_ must be filled by now: with 100
    // access points, stations 1, 2 and 3 get 37, 74 and 11.
    sta.AP = static_cast<std::size_t>(i) * 37 % aps_.size();
    sta.Randomized = i % 3 == 0;
    sta.RSSI = between(-85, -40);
    sta.Seq = between<std::uint16_t>(0, 0x0FFF);
    return sta;
  }

  AccessPoint& randomAP() { return aps_[between<std::size_t>(0, aps_.size() - 1)]; }
  Station& randomStation() { return stations_[between<std::size_t>(0, stations_.size() - 1)]; }

  proto::CapturedFrame heard(std::uint8_t radio, int rssi, std::uint8_t rate, Bytes mpdu) {
    return {.RadioID = radio,
            .Ch = channels_[radio],
            .RSSI = static_cast<std::int8_t>(jitter(rssi)),
            .RateMCS = rate,
            .MPDU = std::move(mpdu)};
  }

  proto::CapturedFrame original(std::optional<proto::CapturedFrame>& retry) {
    switch (static_cast<Kind>(kinds_(rng_))) {
      case Kind::Beacon:
        // Beacons go round the access points in order rather than at random, so each gets its turn
        // before any repeats.
        return beacon(aps_[nextBeacon_++ % aps_.size()]);
      case Kind::Data:
        return data(randomStation(), retry);
      case Kind::Control:
        return control(randomStation());
      case Kind::ProbeRequest:
        return probeRequest(randomStation());
      case Kind::ProbeResponse:
        return probeResponse(randomAP(), randomStation());
    }
    return {};
  }

  // The same frame as another radio on its band heard it: that radio's
  // channel, a weaker signal.
  proto::CapturedFrame duplicateOf(const proto::CapturedFrame& frame) {
    // Frames only hands over originals whose radio has peers, so the list is not empty. The MPDU
    // is copied unchanged, sequence number included, which is what marks the copy as the same
    // transmission.
    const std::vector<std::uint8_t>& peers = bandPeers_[frame.RadioID];
    const std::uint8_t radio = peers[between<std::size_t>(0, peers.size() - 1)];
    proto::CapturedFrame copy = frame;
    copy.RadioID = radio;
    copy.Ch = channels_[radio];
    // A frame recorded at -60 comes back between -65 and -80; one at -85 stops at -95 instead of
    // reaching -105.
    copy.RSSI = static_cast<std::int8_t>(std::max(kWeakestRSSI, frame.RSSI - between(5, kDuplicateFade)));
    return copy;
  }

  // Beacon and probe response share their body but for the TIM.
  void managementBody(MpduWriter& w, AccessPoint& ap, bool beacon) {
    const bool fast = fiveGHz(ap.Radio);
    const std::uint8_t channel = channels_[ap.Radio].Channel;
    auto capability = static_cast<std::uint16_t>(kCapESS | kCapShortSlot | (fast ? 0 : kCapShortPreamble));
    if (ap.AKM != 0) {
      capability |= kCapPrivacy;
    }
    // The clock moves one beacon interval per frame built, for probe responses too, so it rises
    // with each one but does not follow the frame's Timestamp.
    ap.TSF += kBeaconIntervalMicros;
    w.LE64(ap.TSF).LE16(kBeaconIntervalTU).LE16(capability);
    element(w, kElemSSID, beacon && ap.Hidden ? ByteView() : textBytes(ap.SSID));
    element(w, kElemRates, fast ? ByteView(kRates5) : ByteView(kRates24));
    element(w, kElemDSParams, ByteView(&channel, 1));
    if (beacon) {
      element(w, kElemTIM, kTIM);
    }
    element(w, kElemCountry, fast ? ByteView(kCountry5) : ByteView(kCountry24));
    if (!fast) {
      const std::array<std::uint8_t, 1> erp{0x04};
      element(w, kElemERP, erp);
      element(w, kElemExtRates, kExtRates24);
    }
    if (ap.AKM != 0) {
      element(w, kElemRSN, demo::rsnIE(ap.AKM));
    }
    element(w, kElemHTCaps, kHTCapsAP);
    // Primary channel, then a secondary channel above it on 5 GHz.
    std::array<std::uint8_t, kHTOperationSize> htOperation{channel, static_cast<std::uint8_t>(fast ? 0x05 : 0x00)};
    element(w, kElemHTOperation, htOperation);
    element(w, kElemExtCaps, kExtCaps);
    if (fast) {
      // The second byte is the centre of an 80 MHz block that starts at the primary channel: 36 +
      // 6 = 42.
      const std::array<std::uint8_t, 5> vhtOperation{0x01, static_cast<std::uint8_t>(channel + 6), 0x00, 0xfc, 0xff};
      element(w, kElemVHTCaps, kVHTCaps);
      element(w, kElemVHTOperation, vhtOperation);
    }
    element(w, kElemVendor, kWMM);
    if (ap.WPS) {
      element(w, kElemVendor, kWPS);
    }
  }

  proto::CapturedFrame beacon(AccessPoint& ap) {
    MpduWriter w(320);
    header(w, kFcBeacon, 0, 0, demo::kBroadcastMAC, ap.BSSID, ap.BSSID, nextSeq(ap.Seq));
    managementBody(w, ap, true);
    return heard(ap.Radio, ap.RSSI, 0, w.Finish());
  }

  proto::CapturedFrame probeResponse(AccessPoint& ap, const Station& sta) {
    MpduWriter w(320);
    header(w, kFcProbeResponse, 0, 0x013a, sta.MAC, ap.BSSID, ap.BSSID, nextSeq(ap.Seq));
    managementBody(w, ap, false);
    return heard(ap.Radio, ap.RSSI, 0, w.Finish());
  }

  proto::CapturedFrame probeRequest(Station& sta) {
    // ScansLeft starts at 0, so the first probe request already picks an address. A draw of 4
    // covers four requests, this one included: the counter falls to 3, 2 and 1 on the next three,
    // and the one after reaches 0 and picks anew.
    if (sta.Randomized && --sta.ScansLeft <= 0) {
      // Locally administered, unicast.
      sta.ScanMAC = {static_cast<std::uint8_t>((randomByte() & 0xFC) | 0x02),
                     randomByte(),
                     randomByte(),
                     randomByte(),
                     randomByte(),
                     randomByte()};
      sta.ScanSeq = between<std::uint16_t>(0, 0x0FFF);
      sta.ScansLeft = between(4, 12);
    }
    const AccessPoint& ap = aps_[sta.AP];
    const MacBytes& from = sta.Randomized ? sta.ScanMAC : sta.MAC;
    const std::uint16_t seq = nextSeq(sta.Randomized ? sta.ScanSeq : sta.Seq);
    MpduWriter w(128);
    header(w, kFcProbeRequest, 0, 0, demo::kBroadcastMAC, from, demo::kBroadcastMAC, seq);
    // Half the requests name no network; the others name the station's own, even a hidden one, so
    // its name does appear on the air.
    element(w, kElemSSID, chance(0.5) ? ByteView() : textBytes(ap.SSID));
    element(w, kElemRates, fiveGHz(ap.Radio) ? ByteView(kRates5) : ByteView(kRates24));
    if (!fiveGHz(ap.Radio)) {
      element(w, kElemExtRates, kExtRates24);
    }
    element(w, kElemHTCaps, kHTCapsStation);
    element(w, kElemExtCaps, kExtCaps);
    return heard(ap.Radio, sta.RSSI, 0, w.Finish());
  }

  // QoS data either way between a station and its access point, protected
  // on a secured network, or a QoS null from the station; a retry of it
  // goes to `retry`.
  proto::CapturedFrame data(Station& sta, std::optional<proto::CapturedFrame>& retry) {
    AccessPoint& ap = aps_[sta.AP];
    const bool uplink = chance(0.5);
    // The second draw happens only for uplink frames, so 0.5 * 0.2 = 10 percent of data frames are
    // nulls. They carry no body, hence no Protected flag below.
    const bool null = uplink && chance(kUplinkNullShare);
    std::uint8_t flags = uplink ? kToDS : kFromDS;
    if (ap.AKM != 0 && !null) {
      flags |= kProtected;
    }
    const std::uint16_t seq = nextSeq(uplink ? sta.Seq : ap.Seq);
    MpduWriter w(1600);
    if (uplink) {
      header(w, null ? kFcQoSNull : kFcQoSData, flags, 44, ap.BSSID, sta.MAC, kGateway, seq);
    } else {
      header(w, kFcQoSData, flags, 44, sta.MAC, ap.BSSID, kGateway, seq);
    }
    // QoS Control: the low four bits are the traffic identifier, 6 for a fifth of the frames and 0
    // otherwise.
    w.LE16(static_cast<std::uint16_t>(chance(0.2) ? 6 : 0));
    if (!null) {
      const auto [shortest, longest] = kBodySizes[static_cast<std::size_t>(bodySizes_(rng_))];
      const int size = between(shortest, longest);
      if ((flags & kProtected) != 0) {
        // size counts the payload alone. A 40-byte payload makes a protected body of 8 + 40 + 8 =
        // 56 bytes and an open one of 8 + 40 = 48.
        w.Append(Bytes(kCCMPHeaderSize, 0x2a)).Append(Bytes(static_cast<std::size_t>(size) + kMICSize, 0xa7));
      } else {
        w.Append(kSnapIPv4).Append(Bytes(static_cast<std::size_t>(size), 0x5c));
      }
    }
    proto::CapturedFrame frame =
        heard(ap.Radio, uplink ? sta.RSSI : ap.RSSI, static_cast<std::uint8_t>(between(0, 11)), w.Finish());
    // The copy is taken after heard, so the retry keeps the signal strength, rate and sequence
    // number and differs in the Retry bit alone; a fresh sequence number would make it a new
    // frame.
    if (chance(kRetryShare)) {
      retry = frame;
      retry->MPDU[1] |= kRetry;
    }
    return frame;
  }

  proto::CapturedFrame control(const Station& sta) {
    const AccessPoint& ap = aps_[sta.AP];
    const bool fromStation = chance(0.5);
    const MacBytes& peer = fromStation ? ap.BSSID : sta.MAC;
    const MacBytes& self = fromStation ? sta.MAC : ap.BSSID;
    const int rssi = fromStation ? sta.RSSI : ap.RSSI;
    MpduWriter w(32);
    switch (static_cast<ControlKind>(controlKinds_(rng_))) {
      case ControlKind::Ack:
        w.U8(kFcAck).U8(0).LE16(0).Mac(peer);
        break;
      case ControlKind::BlockAck:
        // Compressed block ack from the station's next sequence number on.
        w.U8(kFcBlockAck).U8(0).LE16(0).Mac(peer).Mac(self).LE16(0x0005);
        // Shifted like nextSeq but without moving the counter, as a control frame uses up no
        // sequence number. All 64 bits set acknowledge 64 frames in a row.
        w.LE16(static_cast<std::uint16_t>(sta.Seq << 4)).LE64(~0ULL);
        break;
      case ControlKind::RTS:
        w.U8(kFcRTS).U8(0).LE16(160).Mac(peer).Mac(self);
        break;
      case ControlKind::CTS:
        // A CTS has a receiver address only; putting the sender's own there makes it a
        // CTS-to-self.
        w.U8(kFcCTS).U8(0).LE16(120).Mac(self);
        break;
    }
    return heard(ap.Radio, rssi, 0, w.Finish());
  }

  // A spoofed deauthentication of every client, sent in the access point's
  // name with the attacker's own sequence numbers.
  proto::CapturedFrame deauth(const AccessPoint& ap) {
    // All floods share attackerSeq_ and the access point's own counter stays still, so these
    // frames break its run of sequence numbers although the BSSID is the same. The fixed -50 keeps
    // their signal independent of the access point's too.
    MpduWriter w(26);
    header(w, kFcDeauth, 0, 0x013a, demo::kBroadcastMAC, ap.BSSID, ap.BSSID, nextSeq(attackerSeq_));
    w.LE16(demo::kDeauthReason);
    return heard(ap.Radio, -50, 0, w.Finish());
  }

  std::vector<proto::ChannelRef> channels_;
  // The other radios on each radio's band.
  std::vector<std::vector<std::uint8_t>> bandPeers_;
  std::mt19937 rng_;
  std::discrete_distribution<int> kinds_{kKindWeights.begin(), kKindWeights.end()};
  std::discrete_distribution<int> controlKinds_{kControlWeights.begin(), kControlWeights.end()};
  std::discrete_distribution<int> bodySizes_{kBodySizeWeights.begin(), kBodySizeWeights.end()};
  std::vector<AccessPoint> aps_;
  std::vector<Station> stations_;
  std::size_t nextBeacon_ = 0;
  std::uint16_t attackerSeq_ = 0;
};

}  // namespace

std::vector<proto::CapturedFrame> OfficeMix(std::span<const proto::ChannelRef> channels, std::size_t count,
                                            std::uint32_t seed) {
  // Each call builds a new Office, so no sequence numbers or clocks carry over from an earlier
  // call.
  return Office(channels, seed).Frames(count);
}

}  // namespace marram::emulator
