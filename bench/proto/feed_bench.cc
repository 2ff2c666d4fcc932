// Stream decoding throughput on what a capturing dongle sends: captured-frame
// reports, fed as a serial reader does (4096-byte reads) and one byte per
// call (which must stay linear in the stream size).

#include <random>

#include <benchmark/benchmark.h>
#include <boost/crc.hpp>

#include "proto/crc.h"
#include "proto/frame.h"
#include "proto/reports.h"

namespace marram::proto {
namespace {

constexpr std::int64_t kSerialReadSize = 4096;

// About `size` bytes of captured-frame reports: mostly beacons of 200 to 300
// bytes, the rest data frames of 60 to 1500 bytes.
Bytes CaptureStream(std::size_t size) {
  std::mt19937 rng(42);
  const auto between = [&rng](std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
  };
  Bytes stream;
  stream.reserve(size + kMaxFrameSize);
  while (stream.size() < size) {
    CapturedFrame frame{.RadioID = static_cast<std::uint8_t>(between(0, 3)),
                        .Ch = {0, 6, 0},
                        .RSSI = static_cast<std::int8_t>(-static_cast<int>(between(30, 90))),
                        .Timestamp = stream.size(),
                        .MPDU = Bytes(between(0, 9) < 7 ? between(200, 300) : between(60, 1500))};
    for (auto& b : frame.MPDU) {
      b = static_cast<std::uint8_t>(rng());
    }
    const Bytes report = ReportMsg(frame);
    stream.insert(stream.end(), report.begin(), report.end());
  }
  return stream;
}

// Feeds the stream of state.range(0) bytes in reads of state.range(1) bytes,
// handing each read to feedRead(decoder, read).
template <typename FeedRead>
void FeedStream(benchmark::State& state, FeedRead feedRead) {
  const Bytes stream = CaptureStream(static_cast<std::size_t>(state.range(0)));
  const auto readSize = static_cast<std::size_t>(state.range(1));
  const ByteView all(stream);
  for ([[maybe_unused]] auto _ : state) {
    StreamDecoder decoder;
    for (std::size_t at = 0; at < all.size(); at += readSize) {
      feedRead(decoder, all.subspan(at, std::min(readSize, all.size() - at)));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void BM_Feed(benchmark::State& state) {
  std::size_t frames = 0;
  FeedStream(state, [&frames](StreamDecoder& decoder, ByteView read) { frames += decoder.Feed(read).size(); });
  benchmark::DoNotOptimize(frames);
}
BENCHMARK(BM_Feed)
    ->ArgNames({"bytes", "read"})
    ->Args({16 << 20, kSerialReadSize})
    ->Args({1 << 20, 1})
    ->Args({4 << 20, 1})
    ->Unit(benchmark::kMillisecond);

// The visitor form, as a reader that parses payloads in place uses it.
void BM_FeedInPlace(benchmark::State& state) {
  std::size_t payloadBytes = 0;
  FeedStream(state, [&payloadBytes](StreamDecoder& decoder, ByteView read) {
    decoder.Feed(read, [&payloadBytes](std::uint8_t, ByteView payload) { payloadBytes += payload.size(); });
  });
  benchmark::DoNotOptimize(payloadBytes);
}
BENCHMARK(BM_FeedInPlace)
    ->ArgNames({"bytes", "read"})
    ->Args({16 << 20, kSerialReadSize})
    ->Unit(benchmark::kMillisecond);

// The frame check against Boost's byte-at-a-time engine, the baseline it
// replaces on the hot path.
void BM_Crc16(benchmark::State& state) {
  const Bytes block(static_cast<std::size_t>(state.range(0)), 0xA5);
  for ([[maybe_unused]] auto _ : state) {
    benchmark::DoNotOptimize(Crc16(block));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_Crc16)->Arg(256);

void BM_Crc16BoostBytewise(benchmark::State& state) {
  const Bytes block(static_cast<std::size_t>(state.range(0)), 0xA5);
  for ([[maybe_unused]] auto _ : state) {
    boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false> crc;
    crc.process_bytes(block.data(), block.size());
    benchmark::DoNotOptimize(crc.checksum());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_Crc16BoostBytewise)->Arg(256);

}  // namespace
}  // namespace marram::proto
