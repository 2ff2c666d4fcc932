#pragma once

// Multi-byte fields of 802.11 frames are little-endian; the EAPOL frames that
// data frames carry use network (big-endian) order.

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

namespace marram::decode {

// The u16 at `offset`. REQUIRES: offset + 2 <= bytes.size().
inline std::uint16_t readLE16(ByteView bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// The u64 at `offset`. REQUIRES: offset + 8 <= bytes.size().
inline std::uint64_t readLE64(ByteView bytes, std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = 8; i-- > 0;) {
    value = (value << 8) | bytes[offset + i];
  }
  return value;
}

// The big-endian u16 at `offset`. REQUIRES: offset + 2 <= bytes.size().
inline std::uint16_t readBE16(ByteView bytes, std::size_t offset) {
  return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

}  // namespace marram::decode
