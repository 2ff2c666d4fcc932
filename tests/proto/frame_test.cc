#include "proto/frame.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hex_bytes.h"
#include "proto/crc.h"

namespace marram::proto {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Bytes Concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (const ByteView part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// Feeds `stream` in pieces of `piece` bytes (the last one shorter) and
// collects the frames, checking the held-back bytes stay bounded.
std::vector<Frame> FeedInPieces(StreamDecoder& decoder, ByteView stream, std::size_t piece) {
  std::vector<Frame> frames;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    for (Frame& frame : decoder.Feed(stream.subspan(at, std::min(piece, stream.size() - at)))) {
      frames.push_back(std::move(frame));
    }
    EXPECT_LT(decoder.Buffered(), kMaxFrameSize);
  }
  return frames;
}

// A frame of another protocol version, with a CRC that matches its bytes.
Bytes FrameWithVersion(std::uint8_t version, std::uint8_t type, std::uint8_t payloadByte) {
  const Bytes body = {version, type, 0x01, 0x00, payloadByte};
  const std::uint16_t crc = Crc16(body);
  return Concat({HexBytes("5A BE"), body, Bytes{static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)}});
}

TEST(Encode, LaysOutHeaderPayloadAndCrc) {
  EXPECT_EQ(Encode(0x83, {}), HexBytes("5A BE 02 83 00 00 A2 0B"));

  const Bytes payload(300, 0xAA);
  const Bytes frame = Encode(0x01, payload);
  ASSERT_EQ(frame.size(), 308U);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), HexBytes("5A BE 02 01 2C 01"));
  EXPECT_EQ(Bytes(frame.begin() + 6, frame.end() - 2), payload);
  const std::uint16_t crc = Crc16(ByteView(frame).subspan(2, 304));
  EXPECT_EQ(frame[306], crc & 0xFF);
  EXPECT_EQ(frame[307], crc >> 8);
}

TEST(StreamDecoder, EmptyPayloadFrame) {
  StreamDecoder decoder;
  EXPECT_THAT(decoder.Feed(HexBytes("5A BE 02 83 00 00 A2 0B")), ElementsAre(Frame{0x83, {}}));
  EXPECT_EQ(decoder.Buffered(), 0U);
}

TEST(StreamDecoder, FrameFedByteByByteComesOutWithItsLastByte) {
  const Bytes payload = HexBytes("01 02 03 5A BE 02");
  const Bytes frame = Encode(0x02, payload);
  StreamDecoder decoder;
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    EXPECT_THAT(decoder.Feed(ByteView(frame).subspan(i, 1)), IsEmpty()) << "byte " << i;
  }
  EXPECT_THAT(decoder.Feed(ByteView(frame).subspan(frame.size() - 1)), ElementsAre(Frame{0x02, payload}));
  EXPECT_EQ(decoder.Buffered(), 0U);
}

TEST(StreamDecoder, FramesComeOutInOrderAndAPartialFrameIsKept) {
  const Bytes a = Encode(0x01, HexBytes("AA"));
  const Bytes b = Encode(0x03, HexBytes("BB BB"));
  const Bytes c = Encode(0x09, Bytes(40, 0xCC));
  const std::size_t half = c.size() / 2;
  StreamDecoder decoder;

  EXPECT_THAT(decoder.Feed(Concat({a, b, ByteView(c).first(half)})),
              ElementsAre(Frame{0x01, HexBytes("AA")}, Frame{0x03, HexBytes("BB BB")}));
  EXPECT_EQ(decoder.Buffered(), half);
  EXPECT_THAT(decoder.Feed(ByteView(c).subspan(half)), ElementsAre(Frame{0x09, Bytes(40, 0xCC)}));
  EXPECT_EQ(decoder.Buffered(), 0U);
}

TEST(StreamDecoder, NoiseWithoutSyncPairKeepsOnlyItsLastByte) {
  StreamDecoder decoder;
  EXPECT_THAT(decoder.Feed(HexBytes("00 11 BE 5A 5A 22 33 5A")), IsEmpty());
  EXPECT_EQ(decoder.Buffered(), 1U);

  // That last byte was the first half of a sync pair.
  const Bytes frame = Encode(0x06, HexBytes("01 02"));
  EXPECT_THAT(decoder.Feed(ByteView(frame).subspan(1)), ElementsAre(Frame{0x06, HexBytes("01 02")}));
  EXPECT_EQ(decoder.Buffered(), 0U);
}

// Each rejected prefix is followed by a valid frame, which must come out
// alone however the bytes are split.
TEST(StreamDecoder, RejectedFramesAreSkippedAndTheNextFrameFound) {
  const Frame want{0x01, HexBytes("10 20 30 40")};
  const Bytes valid = Encode(want.Type, want.Payload);
  const auto corrupt = [](Bytes frame, std::size_t at) {
    frame[at] ^= 0x01;
    return frame;
  };
  struct Case {
    std::string name;
    Bytes prefix;
  };
  const std::vector<Case> cases = {
      {"noise", HexBytes("00 5A 01 BE 5A 5A FF")},
      {"version 1", FrameWithVersion(1, 0x01, 0xAA)},
      {"version 3", FrameWithVersion(3, 0x01, 0xAA)},
      {"corrupted payload byte", corrupt(Encode(0x01, HexBytes("AA BB CC")), 7)},
      {"corrupted CRC byte", corrupt(Encode(0x01, HexBytes("AA BB CC")), 10)},
      // Must not wait for 2049 + 8 bytes before looking further.
      {"length 2049", HexBytes("5A BE 02 01 01 08")},
      // A plausible header whose claimed frame swallows the valid one: the
      // valid frame starts inside the rejected bytes and is still found.
      {"false header spanning the next frame", HexBytes("5A BE 02 01 08 00")},
  };
  for (const Case& c : cases) {
    const Bytes stream = Concat({c.prefix, valid});
    for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      StreamDecoder decoder;
      EXPECT_THAT(FeedInPieces(decoder, stream, piece), ElementsAre(want)) << c.name << ", pieces of " << piece;
      EXPECT_EQ(decoder.Buffered(), 0U) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(StreamDecoder, OversizeLengthIsNeverEmitted) {
  // A header claiming 2049 bytes, followed by exactly 2049 bytes and a CRC
  // that matches them: still not a frame.
  Bytes body = HexBytes("02 01 01 08");
  body.resize(4 + 2049, 0x11);
  const std::uint16_t crc = Crc16(body);
  const Bytes stream =
      Concat({HexBytes("5A BE"), body, Bytes{static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)}});
  StreamDecoder decoder;
  EXPECT_THAT(decoder.Feed(stream), IsEmpty());
  EXPECT_LE(decoder.Buffered(), 1U);
}

TEST(StreamDecoder, LargestFrame) {
  const Bytes payload(kMaxPayloadSize, 0x5A);
  const Bytes frame = Encode(0x01, payload);
  ASSERT_EQ(frame.size(), kMaxFrameSize);
  StreamDecoder decoder;
  EXPECT_THAT(FeedInPieces(decoder, frame, 100), ElementsAre(Frame{0x01, payload}));
}

// One stream with every kind of rejection between valid frames, fed in
// pieces of many sizes: always the same frames.
TEST(StreamDecoder, ChunkingDoesNotChangeTheFrames) {
  const std::vector<Frame> want = {
      {0x83, {}},
      {0x01, Bytes(kMaxPayloadSize, 0xBE)},
      {0x03, HexBytes("5A BE 02 03 00 00")},
      {0x09, Bytes(255, 0x5A)},
      {0x02, HexBytes("00")},
  };
  Bytes badCrc = Encode(0x01, Bytes(100, 0x42));
  badCrc[50] ^= 0xFF;
  // Besides noise and a CRC error, two false headers claim 2047 and 256
  // bytes that overlap the valid frames after them.
  const Bytes stream =
      Concat({HexBytes("FF 5A 5A BE 01"), Encode(want[0].Type, want[0].Payload), HexBytes("5A BE 02 00 FF 07"),
              Encode(want[1].Type, want[1].Payload), badCrc, Encode(want[2].Type, want[2].Payload),
              HexBytes("5A BE 02 01 00 01"), Encode(want[3].Type, want[3].Payload), HexBytes("5A"),
              Encode(want[4].Type, want[4].Payload)});
  for (std::size_t piece : {1, 2, 3, 5, 7, 8, 64, 255, 1000, 2056, 4096}) {
    StreamDecoder decoder;
    EXPECT_EQ(FeedInPieces(decoder, stream, piece), want) << "pieces of " << piece;
    EXPECT_EQ(decoder.Buffered(), 0U) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace marram::proto
