#pragma once

// Multi-byte fields of 802.11 frames are little-endian.

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace marram::decode {

// The u16 at `offset`. REQUIRES: offset + 2 <= bytes.size().
inline std::uint16_t readLE16(ByteView bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace marram::decode
