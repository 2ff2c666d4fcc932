// Property: a stream of valid frames mixed with every kind of garbage gives
// exactly its valid frames, whether fed whole or split at random points.

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "proto/frame.h"

namespace marram::proto {
namespace {

class StreamBuilder {
 public:
  explicit StreamBuilder(std::uint32_t seed) : rng_(seed) {}

  // About `frames` valid frames with garbage between them, and the valid
  // frames in order.
  void Build(int frames) {
    for (int i = 0; i < frames; ++i) {
      switch (below(6)) {
        case 0:
          noise(below(64));
          break;
        case 1:
          // A false header with a plausible length: it holds back the
          // frames after it until its CRC fails.
          append(Bytes{kSync1, kSync2, kFrameVersion, byte(), byte(), static_cast<std::uint8_t>(below(3))});
          break;
        case 2:
          append(Bytes{kSync1, kSync2, byte(), byte(), byte(), byte()});
          break;
        case 3: {
          Bytes broken = Encode(byte(), payload());
          broken[kFrameHeaderSize + below(broken.size() - kFrameHeaderSize)] ^=
              static_cast<std::uint8_t>(1 + below(255));
          append(broken);
          break;
        }
        default:
          break;
      }
      Frame frame{byte(), payload()};
      append(Encode(frame.Type, frame.Payload));
      want_.push_back(std::move(frame));
    }
    // Filler so that a trailing false header is rejected and releases the
    // frames it holds back.
    append(Bytes(kMaxFrameSize, 0x00));
  }

  const Bytes& Stream() const { return stream_; }
  const std::vector<Frame>& Want() const { return want_; }

  // Random piece sizes, mostly small, covering the whole stream.
  std::vector<std::size_t> Pieces() {
    std::vector<std::size_t> pieces;
    for (std::size_t left = stream_.size(); left > 0;) {
      const std::size_t limit = below(4) == 0 ? 5000 : 16;
      const std::size_t piece = std::min(left, 1 + below(limit));
      pieces.push_back(piece);
      left -= piece;
    }
    return pieces;
  }

 private:
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(below(256)); }

  // Mostly short payloads, sometimes up to the largest, rich in sync bytes.
  Bytes payload() {
    Bytes bytes(below(8) == 0 ? below(kMaxPayloadSize + 1) : below(300));
    for (auto& b : bytes) {
      b = below(4) == 0 ? (below(2) == 0 ? kSync1 : kSync2) : byte();
    }
    return bytes;
  }
  void noise(std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      stream_.push_back(below(3) == 0 ? kSync1 : byte());
    }
  }
  void append(ByteView bytes) { stream_.insert(stream_.end(), bytes.begin(), bytes.end()); }

  std::mt19937 rng_;
  Bytes stream_;
  std::vector<Frame> want_;
};

TEST(StreamDecoderProperty, RandomSplitsGiveTheFramesOfTheWholeStream) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    StreamBuilder builder(seed);
    builder.Build(150);

    StreamDecoder whole;
    EXPECT_EQ(whole.Feed(builder.Stream()), builder.Want()) << "seed " << seed;

    StreamDecoder split;
    std::vector<Frame> got;
    std::size_t at = 0;
    for (const std::size_t piece : builder.Pieces()) {
      split.Feed(ByteView(builder.Stream()).subspan(at, piece), [&got](std::uint8_t type, ByteView payload) {
        got.push_back(Frame{type, Bytes(payload.begin(), payload.end())});
      });
      at += piece;
      ASSERT_LT(split.Buffered(), kMaxFrameSize) << "seed " << seed << " at " << at;
    }
    EXPECT_EQ(got, builder.Want()) << "seed " << seed;
  }
}

}  // namespace
}  // namespace marram::proto
