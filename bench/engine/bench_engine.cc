// The whole capture engine on one core: a serial byte stream of captured-frame
// reports, cut into frames by the stream decoder, parsed, and dispatched
// through the ingest pipeline onto a real database file, with one push client
// subscribed to the main stream (the hub encodes each event once and the
// client's thread takes them off its queue). Process CPU time counts both
// threads. Target: 100,000 frames/s
// sustained, headroom over several dongles (one link at 921,600 baud carries
// about 92 KB/s, a few thousand short frames).
//
// The traffic is the dongle emulator's office mix as radios on four channels
// hear it: beacons from 300 access points with their usual elements, QoS
// data both ways with some retries, control frames, probes from a few
// hundred stations, deauthentication floods and cross-radio duplicates.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "api/hub.h"
#include "common/bytes.h"
#include "common/clock.h"
#include "dedupe/tracker.h"
#include "dongle-emulator/mix_ring.h"
#include "dongle-emulator/office_mix.h"
#include "hostrun/adapters.h"
#include "incidents/detectors.h"
#include "ingest/events.h"
#include "ingest/pipeline.h"
#include "ingest/sinks.h"
#include "proto/frame.h"
#include "proto/messages.h"
#include "radios/tracker.h"
#include "serialio/tagged.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace marram::ingest {
namespace {

constexpr std::size_t kStreamFrames = 50000;
constexpr std::uint32_t kSeed = 20240611;
constexpr std::size_t kSerialReadSize = 4096;
// The engine's default frame-table limit, so that trimming is part of the
// cost.
constexpr std::int64_t kMaxFrames = 200000;
constexpr std::array<proto::ChannelRef, 4> kRadioChannels = {{{0, 1, 0}, {0, 6, 0}, {0, 11, 0}, {1, 36, 1}}};

// One push client on the main stream: its queue is drained as a WebSocket
// writer drains it, on a thread of its own, and what it took is counted.
// The raw stream has no subscriber, as when one dashboard is open.
class PushClient {
 public:
  explicit PushClient(api::Hub& hub) : hub_(hub), queue_(hub.registerQueue()) {
    thread_ = std::jthread([this] { drain(); });
  }
  PushClient(const PushClient&) = delete;
  PushClient& operator=(const PushClient&) = delete;
  ~PushClient() { Stop(); }

  // Unsubscribes and waits until what was queued is drained; the counts
  // are final then.
  void Stop() {
    hub_.unregister(queue_);
    queue_->Close();
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  std::uint64_t Messages() const { return messages_; }
  std::uint64_t Bytes() const { return bytes_; }

 private:
  void drain() {
    std::vector<api::Hub::Message> batch;
    while (queue_->PopAll(batch)) {
      for (const api::Hub::Message& message : batch) {
        bytes_ += message.Text().size();
      }
      messages_ += batch.size();
      batch.clear();
      std::this_thread::sleep_for(api::Hub::kGatherInterval);
    }
  }

  api::Hub& hub_;
  std::shared_ptr<api::Hub::Queue> queue_;
  std::uint64_t messages_ = 0;
  std::uint64_t bytes_ = 0;
  std::jthread thread_;
};

// Arg 0: frames per commit.
void BM_Engine(benchmark::State& state) {
  const emulator::MixRing mix(emulator::OfficeMix(kRadioChannels, kStreamFrames, kSeed));
  const ByteView all = mix.Stream();
  marram::testing::TempDir dir;
  Result<std::unique_ptr<store::Store>> opened = store::Store::Open((dir / "marram.sqlite").string());
  if (!opened) {
    state.SkipWithError(opened.error().Message().c_str());
    return;
  }
  store::Store& db = **opened;
  radios::Tracker radioTable;
  incidents::Detectors detectors;
  dedupe::Tracker dedupe;
  api::Hub hub;
  api::Hub rawHub;
  hostrun::RawFrameAdapter rawFrames(rawHub);
  PushClient client(hub);
  Pipeline pipeline({.Store = db.Write(), .Radios = radioTable, .Detect = detectors, .Dedupe = dedupe},
                    {.Pub = &hub, .RawPub = &rawFrames}, NowUnix,
                    {.Frames = static_cast<std::size_t>(state.range(0)), .Age = std::chrono::hours(1)});
  if (Status limited = pipeline.SetMaxFrames(kMaxFrames); !limited) {
    state.SkipWithError(limited.error().Message().c_str());
    return;
  }

  proto::StreamDecoder decoder;
  std::int64_t frames = 0;
  std::optional<Error> failed;
  // The messages of one read, handed on together as the host's link does.
  std::vector<serialio::Tagged> messages;
  for ([[maybe_unused]] auto _ : state) {
    for (std::size_t at = 0; at < all.size(); at += kSerialReadSize) {
      decoder.Feed(all.subspan(at, std::min(kSerialReadSize, all.size() - at)),
                   [&](std::uint8_t type, ByteView payload) {
                     if (std::optional<proto::Message> message = proto::ParsePayload(type, payload)) {
                       messages.push_back({.Port = "/dev/ttyACM0", .Msg = std::move(*message)});
                     }
                   });
      pipeline.DispatchAll(messages, [&](std::size_t /*index*/, const Status& dispatched) {
        if (!dispatched) {
          failed = dispatched.error();
        }
        ++frames;
      });
      messages.clear();
    }
    if (failed.has_value()) {
      state.SkipWithError(failed->Message().c_str());
      break;
    }
  }
  client.Stop();
  if (Status closed = db.Close(); !closed) {
    state.SkipWithError(closed.error().Message().c_str());
  }
  state.SetItemsProcessed(frames);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
  const double perFrame = frames == 0 ? 0.0 : 1.0 / static_cast<double>(frames);
  state.counters["pushed_per_frame"] = static_cast<double>(client.Messages()) * perFrame;
  state.counters["pushed_bytes_per_frame"] = static_cast<double>(client.Bytes()) * perFrame;
}

// CPU time: the machine may be busy with other work, which real time would
// count.
BENCHMARK(BM_Engine)->ArgName("batch")->Arg(2000)->Arg(500)->Arg(8000)->MeasureProcessCPUTime()->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace marram::ingest
