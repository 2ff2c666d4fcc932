#pragma once

// Little-endian fields of the message layouts: reading them at fixed offsets
// of a payload, and FrameWriter, which lays out one frame field by field.
// Shared by the proto package's builders and parsers.

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "proto/messages.h"

namespace marram::proto::wire {

// REQUIRES: the field lies inside `bytes`.
template <typename UInt>
UInt LoadLE(ByteView bytes, std::size_t offset) {
  UInt value = 0;
  for (std::size_t i = sizeof(UInt); i-- > 0;) {
    value = static_cast<UInt>((value << 8) | bytes[offset + i]);
  }
  return value;
}

inline ChannelRef LoadChannel(ByteView bytes, std::size_t offset) {
  return ChannelRef{bytes[offset], bytes[offset + 1], bytes[offset + 2]};
}

// Builds one complete frame: the header is written first, payload fields are
// appended in wire order, and Finish() fills in the length and the CRC.
class FrameWriter {
 public:
  FrameWriter(std::uint8_t type, std::size_t payloadSizeHint);

  FrameWriter& U8(std::uint8_t value) {
    frame_.push_back(value);
    return *this;
  }
  template <typename UInt>
  FrameWriter& LE(UInt value) {
    for (std::size_t i = 0; i < sizeof(UInt); ++i) {
      frame_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return *this;
  }
  FrameWriter& Channel(ChannelRef ch) { return U8(ch.Band).U8(ch.Channel).U8(ch.Width); }
  FrameWriter& Append(ByteView bytes) {
    frame_.insert(frame_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  // The frame, moved out of the writer: call once, last. Its length field
  // holds the low 16 bits of the payload size.
  Bytes Finish();

 private:
  Bytes frame_;
};

}  // namespace marram::proto::wire
