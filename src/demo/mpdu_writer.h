#pragma once

// MpduWriter: lays out an 802.11 frame (without its frame check sequence)
// field by field, multi-byte fields little-endian.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/bytes.h"
#include "common/hex.h"

namespace marram::demo {

class MpduWriter {
 public:
  explicit MpduWriter(std::size_t sizeHint) { mpdu_.reserve(sizeHint); }

  // Frame control, duration 0, the three addresses and sequence control 0:
  // the 24-byte header of management and data frames.
  MpduWriter& Header(std::uint8_t fc0, std::uint8_t fc1, const MacBytes& addr1, const MacBytes& addr2,
                     const MacBytes& addr3) {
    return U8(fc0).U8(fc1).LE16(0).Mac(addr1).Mac(addr2).Mac(addr3).LE16(0);
  }
  MpduWriter& U8(std::uint8_t value) {
    mpdu_.push_back(value);
    return *this;
  }
  MpduWriter& LE16(std::uint16_t value) {
    return U8(static_cast<std::uint8_t>(value)).U8(static_cast<std::uint8_t>(value >> 8));
  }
  MpduWriter& LE64(std::uint64_t value) {
    for (std::size_t i = 0; i < sizeof value; ++i) {
      U8(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return *this;
  }
  MpduWriter& Mac(const MacBytes& mac) { return Append(mac); }
  MpduWriter& Append(ByteView bytes) {
    mpdu_.insert(mpdu_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  // The frame, moved out of the writer: call once, last.
  Bytes Finish() { return std::move(mpdu_); }

 private:
  Bytes mpdu_;
};

}  // namespace marram::demo
