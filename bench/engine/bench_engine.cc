// The whole capture engine on one core: a serial byte stream of captured-frame
// reports, cut into frames by the stream decoder, parsed, and dispatched
// through the ingest pipeline onto a real database file, with every pushed
// event encoded once as the push hub does. Target: 100,000 frames/s
// sustained, headroom over several dongles (one link at 921,600 baud carries
// about 92 KB/s, a few thousand short frames).
//
// The traffic is what radios on four channels hear in a busy neighbourhood:
// beacons from 300 access points with their usual elements, probe requests
// from 150 stations (a third of them randomized), QoS data both ways with
// some retries, and ACK, RTS, CTS and block-ack control frames.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/bytes.h"
#include "common/clock.h"
#include "common/hex.h"
#include "common/json_writer.h"
#include "common/publisher.h"
#include "decode/frame_builder.h"
#include "dedupe/tracker.h"
#include "incidents/anomaly.h"
#include "incidents/deauth.h"
#include "incidents/eviltwin.h"
#include "ingest/events.h"
#include "ingest/pipeline.h"
#include "ingest/sinks.h"
#include "proto/frame.h"
#include "proto/messages.h"
#include "proto/reports.h"
#include "radios/tracker.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace marram::ingest {
namespace {

using decode::testing::FrameBuilder;

constexpr int kAccessPoints = 300;
constexpr int kStations = 150;
constexpr std::size_t kStreamFrames = 50000;
constexpr std::size_t kSerialReadSize = 4096;
// The engine's default frame-table limit, so that trimming is part of the
// cost.
constexpr std::int64_t kMaxFrames = 200000;
constexpr std::array<proto::ChannelRef, 4> kRadioChannels = {{{0, 1, 0}, {0, 6, 0}, {0, 11, 0}, {1, 36, 1}}};
constexpr MacBytes kBroadcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Encodes each event's envelope once, as the push hubs do while a dashboard
// is connected, and drops it.
class EnvelopeEncoder final : public Publisher, public RawPublisher {
 public:
  void Publish(std::string_view type, const EventData& data) override { encode(type, data); }
  void PublishRaw(const RawFrameEvent& event) override { encode("raw_frame", Record<RawFrameEvent>(event)); }

  std::uint64_t EncodedBytes() const { return encodedBytes_; }

 private:
  void encode(std::string_view type, const EventData& data) {
    w_.Clear();
    w_.BeginObject().Key("v").Int(1).Key("type").String(type).Key("data");
    data.WriteJson(w_);
    w_.EndObject();
    encodedBytes_ += w_.Text().size();
  }

  JsonWriter w_;
  std::uint64_t encodedBytes_ = 0;
};

struct AccessPoint {
  MacBytes BSSID{};
  std::string SSID;
  std::size_t Radio = 0;
};

struct Station {
  MacBytes MAC{};
  std::size_t AP = 0;
};

class Neighbourhood {
 public:
  Neighbourhood() {
    for (int i = 0; i < kAccessPoints; ++i) {
      const auto lo = static_cast<std::uint8_t>(i);
      const auto hi = static_cast<std::uint8_t>(i >> 8);
      // Vendors from the OUI table and unknown ones.
      const MacBytes bssid = i % 3 == 0   ? MacBytes{0x24, 0x5a, 0x4c, hi, lo, 0x10}
                             : i % 3 == 1 ? MacBytes{0x50, 0xc7, 0xbf, hi, lo, 0x20}
                                          : MacBytes{0x00, 0x1d, 0x7e, hi, lo, 0x30};
      // Some networks share a name across access points (and trip the
      // evil-twin detector once each).
      aps_.push_back({bssid, i % 5 == 0 ? fmt::format("corp-{}", i % 4) : fmt::format("home-{:04x}", i * 7919),
                      static_cast<std::size_t>(i) % kRadioChannels.size()});
    }
    for (int i = 0; i < kStations; ++i) {
      const auto lo = static_cast<std::uint8_t>(i);
      const MacBytes mac = i % 3 == 0 ? MacBytes{0xda, 0xa1, 0x19, 0x00, 0x01, lo}  // randomized
                                      : MacBytes{0xb8, 0x27, 0xeb, 0x00, 0x02, lo};
      stations_.push_back({mac, static_cast<std::size_t>(i * 37) % aps_.size()});
    }
  }

  // The captured-frame reports of kStreamFrames frames, back to back.
  Bytes Stream() {
    Bytes stream;
    for (std::size_t n = 0; n < kStreamFrames; ++n) {
      const int pick = between(0, 99);
      proto::CapturedFrame frame;
      if (pick < 35) {
        frame = capture(beacon(nextAP()));
      } else if (pick < 45) {
        frame = capture(probeRequest(stations_.at(between(0, kStations - 1))));
      } else if (pick < 80) {
        frame = capture(data(stations_.at(between(0, kStations - 1))));
      } else {
        frame = capture(control(stations_.at(between(0, kStations - 1))));
      }
      frame.Timestamp = n * 900;
      const Bytes report = proto::ReportMsg(frame);
      stream.insert(stream.end(), report.begin(), report.end());
    }
    return stream;
  }

 private:
  struct Built {
    Bytes MPDU;
    std::size_t Radio = 0;
  };

  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  const AccessPoint& nextAP() {
    const AccessPoint& ap = aps_.at(nextAP_);
    nextAP_ = (nextAP_ + 1) % aps_.size();
    return ap;
  }

  std::uint16_t nextSeq() {
    seq_ = static_cast<std::uint16_t>(seq_ + 0x10);
    return seq_;
  }

  proto::CapturedFrame capture(Built built) {
    return {.RadioID = static_cast<std::uint8_t>(built.Radio),
            .Ch = kRadioChannels.at(built.Radio),
            .RSSI = static_cast<std::int8_t>(-between(30, 92)),
            .RateMCS = static_cast<std::uint8_t>(between(0, 11)),
            .MPDU = std::move(built.MPDU)};
  }

  Built beacon(const AccessPoint& ap) {
    const std::uint8_t channel = kRadioChannels.at(ap.Radio).Channel;
    FrameBuilder frame;
    frame.FC(0, 8).U16(0).Mac(kBroadcast).Mac(ap.BSSID).Mac(ap.BSSID).U16(nextSeq());
    frame.Fill(8, 0x5c).U16(100).U16(decode::testing::kCapabilityESS | decode::testing::kCapabilityPrivacy);
    frame.Element(0, ap.SSID)
        .Element(1, {0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24})
        .Element(3, {channel})
        .Element(5, {0x00, 0x03, 0x00, 0x00})
        .Element(7, {'D', 'E', ' ', 0x01, 0x0d, 0x14})
        .Element(42, {0x04})
        .Element(50, {0x30, 0x48, 0x60, 0x6c})
        .Element(48, decode::testing::RSNPayload({decode::testing::kAKMPSK}))
        .Element(45, FrameBuilder().U16(0x01ef).U8(0x17).Raw({0xff, 0xff, 0xff}).Fill(20).Build())
        .Element(61, FrameBuilder().U8(channel).U8(0x05).Fill(20).Build())
        .Element(127, {0x04, 0x00, 0x08, 0x80, 0x01, 0x00, 0x00, 0x40})
        .Element(221, FrameBuilder().Raw({0x00, 0x50, 0xf2, 0x02, 0x01, 0x01, 0x84, 0x00}).Fill(16, 0x27).Build())
        .Element(221, FrameBuilder().Raw({0x00, 0x50, 0xf2, 0x04, 0x10, 0x4a, 0x00, 0x01, 0x10}).Fill(30).Build());
    return {frame.Build(), ap.Radio};
  }

  Built probeRequest(const Station& station) {
    FrameBuilder frame;
    frame.FC(0, 4).U16(0).Mac(kBroadcast).Mac(station.MAC).Mac(kBroadcast).U16(nextSeq());
    frame.Element(0, between(0, 1) == 0 ? std::string_view() : std::string_view(aps_.at(station.AP).SSID))
        .Element(1, {0x02, 0x04, 0x0b, 0x16})
        .Element(50, {0x0c, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6c})
        .Element(45, FrameBuilder().U16(0x002d).U8(0x1b).Raw({0xff, 0xff}).Fill(21).Build());
    return {frame.Build(), static_cast<std::size_t>(between(0, kRadioChannels.size() - 1))};
  }

  // QoS data between a station and its access point, either way, sometimes
  // retried.
  Built data(const Station& station) {
    const AccessPoint& ap = aps_.at(station.AP);
    const bool uplink = between(0, 1) == 0;
    const std::uint8_t retry = between(0, 9) == 0 ? decode::testing::kRetry : 0;
    FrameBuilder frame;
    if (uplink) {
      frame.FC(2, 8, decode::testing::kToDS | retry).U16(44).Mac(ap.BSSID).Mac(station.MAC).Mac(kBroadcast);
    } else {
      frame.FC(2, 8, decode::testing::kFromDS | retry).U16(44).Mac(station.MAC).Mac(ap.BSSID).Mac(ap.BSSID);
    }
    frame.U16(nextSeq()).U16(0x0006).Fill(static_cast<std::size_t>(between(40, 1500)), 0xa7);
    return {frame.Build(), ap.Radio};
  }

  Built control(const Station& station) {
    const AccessPoint& ap = aps_.at(station.AP);
    FrameBuilder frame;
    switch (between(0, 3)) {
      case 0:
        frame.FC(1, 13).U16(0).Mac(station.MAC);  // ack
        break;
      case 1:
        frame.FC(1, 11).U16(160).Mac(ap.BSSID).Mac(station.MAC);  // rts
        break;
      case 2:
        frame.FC(1, 12).U16(120).Mac(station.MAC);  // cts
        break;
      default:
        frame.FC(1, 9).U16(0).Mac(station.MAC).Mac(ap.BSSID).Fill(12);  // block ack
        break;
    }
    return {frame.Build(), ap.Radio};
  }

  std::mt19937 rng_{20240611};
  std::vector<AccessPoint> aps_;
  std::vector<Station> stations_;
  std::size_t nextAP_ = 0;
  std::uint16_t seq_ = 0;
};

// Arg 0: frames per commit.
void BM_Engine(benchmark::State& state) {
  const Bytes stream = Neighbourhood().Stream();
  marram::testing::TempDir dir;
  Result<std::unique_ptr<store::Store>> opened = store::Store::Open((dir / "marram.sqlite").string());
  if (!opened) {
    state.SkipWithError(opened.error().Message().c_str());
    return;
  }
  store::Store& db = **opened;
  radios::Tracker radioTable;
  incidents::DeauthTracker deauth;
  incidents::EvilTwinTracker evilTwin;
  incidents::RetryRateAnomalyTracker anomaly;
  dedupe::Tracker dedupe;
  EnvelopeEncoder encoder;
  Pipeline pipeline({.Store = db.Write(),
                     .Radios = radioTable,
                     .Deauth = deauth,
                     .EvilTwin = evilTwin,
                     .Anomaly = anomaly,
                     .Dedupe = dedupe},
                    {.Pub = &encoder, .RawPub = &encoder}, NowUnix,
                    {.Frames = static_cast<std::size_t>(state.range(0)), .Age = std::chrono::hours(1)});
  if (Status limited = pipeline.SetMaxFrames(kMaxFrames); !limited) {
    state.SkipWithError(limited.error().Message().c_str());
    return;
  }

  proto::StreamDecoder decoder;
  std::int64_t frames = 0;
  std::optional<Error> failed;
  const ByteView all(stream);
  for ([[maybe_unused]] auto _ : state) {
    for (std::size_t at = 0; at < all.size(); at += kSerialReadSize) {
      decoder.Feed(all.subspan(at, std::min(kSerialReadSize, all.size() - at)),
                   [&](std::uint8_t type, ByteView payload) {
                     std::optional<proto::Message> message = proto::ParsePayload(type, payload);
                     if (!message) {
                       return;
                     }
                     if (Status dispatched = pipeline.Dispatch("/dev/ttyACM0", *message); !dispatched) {
                       failed = dispatched.error();
                     }
                     ++frames;
                   });
    }
    if (failed.has_value()) {
      state.SkipWithError(failed->Message().c_str());
      break;
    }
  }
  if (Status closed = db.Close(); !closed) {
    state.SkipWithError(closed.error().Message().c_str());
  }
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["event_bytes_per_frame"] =
      frames == 0 ? 0.0 : static_cast<double>(encoder.EncodedBytes()) / static_cast<double>(frames);
}

// CPU time: the machine may be busy with other work, which real time would
// count.
BENCHMARK(BM_Engine)->ArgName("batch")->Arg(2000)->Arg(500)->Arg(8000)->MeasureProcessCPUTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace marram::ingest
