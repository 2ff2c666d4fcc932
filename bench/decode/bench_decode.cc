// Header and beacon decoding throughput on realistic captured traffic.
// Targets on one core: ParseMACHeader >= 50 M headers/s; header plus
// ParseBeaconOrProbeResp with its security label >= 5 M beacons/s.

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "decode/frame.h"
#include "decode/frame_builder.h"
#include "decode/mgmt.h"

namespace marram::decode {
namespace {

using testing::FrameBuilder;

// These three addresses fill every address field built directly in this file, so the position of
// each in a frame, not its value, says who receives, sends or owns the BSS.
constexpr MacBytes kBroadcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr MacBytes kAP = {0x24, 0x5a, 0x4c, 0x12, 0x34, 0x56};
constexpr MacBytes kClient = {0xb8, 0x27, 0xeb, 0x65, 0x43, 0x21};

// A beacon as a typical enterprise or home access point sends it: about 250
// bytes with rates, DS, TIM, country, ERP, RSN, HT and VHT elements and the
// usual vendor elements (WMM, WPS, a chipset vendor's).
Bytes realisticBeacon(std::string_view ssid, std::uint8_t channel, std::initializer_list<std::uint8_t> akms,
                      bool withWPA1) {
  // BeaconStart supplies everything before the elements; the privacy bit goes with the RSN element
  // added below for every beacon.
  FrameBuilder beacon = testing::BeaconStart(kAP, testing::kCapabilityESS | testing::kCapabilityPrivacy, 100);
  // Element appends to this same builder, which is why the chain's result can be dropped and more
  // elements added later. Nested builders make up the fixed lengths the standard gives: HT
  // capabilities are 2 + 1 + 2 + 21 = 26 bytes, HT operation 1 + 1 + 20 = 22, VHT capabilities 4 +
  // 8 = 12. Keep those sums when changing a field.
  beacon.Element(0, ssid)
      .Element(1, {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24})
      .Element(3, {channel})
      .Element(5, {0x00, 0x01, 0x00, 0x00})
      .Element(7, {'D', 'E', ' ', 0x01, 0x0d, 0x14})
      .Element(42, {0x00})
      .Element(50, {0x30, 0x48, 0x60, 0x6c})
      .Element(48, testing::RSNPayload(akms))
      .Element(45, FrameBuilder().U16(0x01ad).U8(0x17).Raw({0xff, 0xff}).Fill(21).Build())
      .Element(61, FrameBuilder().U8(channel).U8(0x08).Fill(20).Build())
      .Element(127, {0x04, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x40})
      .Element(
          191,
          FrameBuilder().Raw({0xb1, 0x79, 0x8b, 0x33}).Raw({0xaa, 0xff, 0x00, 0x00, 0xaa, 0xff, 0x00, 0x00}).Build())
      .Element(192, {0x00, 0x00, 0x00, 0xfc, 0xff});
  // WPA1 shares element ID 221 with the vendor elements below, so a parser has to tell them apart
  // by their leading payload bytes, not by ID.
  if (withWPA1) {
    beacon.Element(221, testing::WPA1Payload());
  }
  beacon
      .Element(221, FrameBuilder()
                        .Raw({0x00, 0x50, 0xf2, 0x02, 0x01, 0x01, 0x80, 0x00})
                        .Raw({0x03, 0xa4, 0x00, 0x00, 0x27, 0xa4, 0x00, 0x00})
                        .Raw({0x42, 0x43, 0x5e, 0x00, 0x62, 0x32, 0x2f, 0x00})
                        .Build())
      .Element(221, FrameBuilder().Raw({0x00, 0x50, 0xf2, 0x04, 0x10, 0x4a, 0x00, 0x01, 0x10}).Fill(20, 0x10).Build())
      .Element(221, {0x00, 0x10, 0x18, 0x02, 0x00, 0x00, 0x1c, 0x00, 0x00});
  return beacon.Build();
}

// The four beacons differ in SSID length, channel and AKM list, and only "guest" carries WPA1
// beside RSN, so the security label is not derived from one repeated input.
std::vector<Bytes> realisticBeacons() {
  return {
      realisticBeacon("home net", 6, {testing::kAKMPSK}, false),
      realisticBeacon("CorpWiFi-5", 1, {testing::kAKMPSK, testing::kAKMSAE}, false),
      realisticBeacon("guest", 11, {testing::kAKMPSK}, true),
      realisticBeacon("FRITZ!Box 7590 XY", 13, {testing::kAKM8021X, 3}, false),
  };
}

// The mix of frames a radio hears: beacons, control traffic, data, probing.
std::vector<Bytes> frameMix() {
  // Four beacons plus the ten frames below make 14, and the benchmark visits them in equal turns,
  // so adding a frame shifts the reported mean.
  std::vector<Bytes> frames = realisticBeacons();
  // An ack has a single address: 2 + 2 + 6 = 10 bytes, the shortest header here along with the
  // cts.
  frames.push_back(FrameBuilder().FC(1, 13).U16(0).Mac(kClient).Build());                   // ack
  frames.push_back(FrameBuilder().FC(1, 11).U16(160).Mac(kAP).Mac(kClient).Build());        // rts
  frames.push_back(FrameBuilder().FC(1, 12).U16(120).Mac(kClient).Build());                 // cts
  frames.push_back(FrameBuilder().FC(1, 9).U16(0).Mac(kAP).Mac(kClient).Fill(12).Build());  // block ack
  // With only FromDS set, address 1 is the receiver, address 2 the BSSID and address 3 the source.
  // The two bytes after the sequence control are the QoS control, giving a 26-byte header.
  frames.push_back(FrameBuilder()
                       .FC(2, 8, testing::kFromDS)
                       .U16(44)
                       .Mac(kClient)
                       .Mac(kAP)
                       .Mac(kAP)
                       .U16(0x4560)
                       .U16(0)
                       .Fill(120)
                       .Build());
  // With only ToDS set the BSSID moves to address 1, so the parser must read the direction bits
  // before it picks an address.
  frames.push_back(FrameBuilder()
                       .FC(2, 8, testing::kToDS)
                       .U16(44)
                       .Mac(kAP)
                       .Mac(kClient)
                       .Mac(kAP)
                       .U16(0x1230)
                       .U16(5)
                       .Fill(1400)
                       .Build());
  // Both direction bits add a fourth address between sequence control and QoS control, which
  // lengthens the header from 26 to 32 bytes.
  frames.push_back(FrameBuilder()
                       .FC(2, 8, testing::kToDS | testing::kFromDS)
                       .U16(44)
                       .Mac(kAP)
                       .Mac(kClient)
                       .Mac(kBroadcast)
                       .U16(0x1230)
                       .Mac(kClient)
                       .U16(0)
                       .Fill(60)
                       .Build());
  // Subtype 4 is a null data frame: no QoS control and no body, so it ends right after its 24-byte
  // header.
  frames.push_back(FrameBuilder().FC(2, 4, testing::kToDS).U16(44).Mac(kAP).Mac(kClient).Mac(kAP).U16(0x0010).Build());
  frames.push_back(testing::ManagementHeader(4, kBroadcast, kClient, kBroadcast).Element(0, "").Build());
  frames.push_back(testing::ManagementHeader(12, kClient, kAP, kAP).U16(7).Build());
  return frames;
}

void BM_ParseMACHeader(benchmark::State& state) {
  // Built before the loop, so frame construction stays out of the measured time.
  const std::vector<Bytes> frames = frameMix();
  std::size_t i = 0;
  for ([[maybe_unused]] auto _ : state) {
    auto header = ParseMACHeader(frames[i]);
    benchmark::DoNotOptimize(header);
    // Wraps by comparison rather than by a modulo, which would add a division to a step lasting
    // only nanoseconds. With 14 frames, index 13 goes back to 0.
    i = i + 1 == frames.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());  // one frame per iteration: Time is ns per frame
}
BENCHMARK(BM_ParseMACHeader);

void BM_ParseBeacon(benchmark::State& state) {
  const std::vector<Bytes> beacons = realisticBeacons();
  std::size_t i = 0;
  for ([[maybe_unused]] auto _ : state) {
    const Bytes& mpdu = beacons[i];
    auto header = ParseMACHeader(mpdu);
    // The body parse needs the header's result, so each timed step covers both. A beacon added to
    // the list must have a header that parses, since the result is used directly.
    auto info = ParseBeaconOrProbeResp(*header, mpdu);
    benchmark::DoNotOptimize(info);
    i = i + 1 == beacons.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
  // Summed after the loop, so it costs no measured time. The plain mean fits because beacons are
  // taken in turn, and it lets beacons per second be converted to bytes per second.
  std::size_t totalBytes = 0;
  for (const Bytes& beacon : beacons) {
    totalBytes += beacon.size();
  }
  state.counters["mean_beacon_bytes"] = static_cast<double>(totalBytes) / static_cast<double>(beacons.size());
}
BENCHMARK(BM_ParseBeacon);

}  // namespace
}  // namespace marram::decode
