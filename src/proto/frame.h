#pragma once

// Framing of the serial link, the same in both directions:
//
//   5A BE | version 2 | type | length n (16-bit LE, 0..2048) | payload (n) | CRC (16-bit LE)
//
// The CRC is CRC-16/CCITT-FALSE over version, type, length and payload; the
// sync bytes are not covered. A frame is n + 8 bytes long.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bytes.h"

namespace marram::proto {

inline constexpr std::uint8_t kSync1 = 0x5A;
inline constexpr std::uint8_t kSync2 = 0xBE;
inline constexpr std::uint8_t kFrameVersion = 2;
// Sync pair, version, type and length.
inline constexpr std::size_t kFrameHeaderSize = 6;
// Header plus CRC: the size of a frame with an empty payload.
inline constexpr std::size_t kFrameOverhead = 8;
inline constexpr std::size_t kMaxPayloadSize = 2048;
inline constexpr std::size_t kMaxFrameSize = kMaxPayloadSize + kFrameOverhead;

// One decoded frame; the payload is its own copy.
struct Frame {
  std::uint8_t Type = 0;
  Bytes Payload;

  bool operator==(const Frame&) const = default;
};

// The complete frame carrying `payload` as a message of `type`. The length
// field holds the low 16 bits of payload.size(): callers keep payloads within
// kMaxPayloadSize, as receivers drop longer ones. Thread-safe.
Bytes Encode(std::uint8_t type, ByteView payload);

// Cuts frames out of a byte stream that arrives in pieces of any size and may
// carry noise. A frame is emitted once its last CRC byte has arrived, in
// stream order; the frames recovered never depend on how the stream was
// split into pieces.
//
// A sync pair whose frame is rejected (version other than 2, length above
// kMaxPayloadSize, CRC mismatch) is passed over by one byte, so a valid frame
// that starts inside the bytes of a rejected one is still found. Rejected
// bytes are dropped silently.
//
// Memory stays bounded: between calls the decoder holds fewer than
// kMaxFrameSize bytes of a frame still arriving, and at most one byte when
// no sync pair is pending.
//
// Not thread-safe: one thread at a time.
class StreamDecoder {
 public:
  // Appends `bytes` and returns every complete, valid frame now buffered.
  std::vector<Frame> Feed(ByteView bytes);

  // Appends `bytes` and calls onFrame(std::uint8_t type, ByteView payload)
  // for every complete, valid frame now buffered, without copying payloads.
  // The payload view is valid only during the call. REQUIRES: onFrame does
  // not use this decoder.
  template <typename OnFrame>
  void Feed(ByteView bytes, OnFrame&& onFrame) {
    append(bytes);
    FrameView frame;
    while (next(frame)) {
      onFrame(frame.type, frame.payload);
    }
  }

  // The number of bytes held back for a frame not complete yet.
  std::size_t Buffered() const { return buf_.size() - head_; }

 private:
  struct FrameView {
    std::uint8_t type = 0;
    ByteView payload;
  };

  void append(ByteView bytes);
  // Finds the next valid frame from head_ on and moves head_ past it; or
  // returns false, leaving head_ at the first byte to keep for the next call.
  bool next(FrameView& frame);

  // The bytes before head_ are consumed; they are dropped lazily so that a
  // stream fed in small pieces is not copied over and over.
  Bytes buf_;
  std::size_t head_ = 0;
};

}  // namespace marram::proto
