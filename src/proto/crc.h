#pragma once

// The two checksums of the link. CRC-16/CCITT-FALSE guards every frame;
// the IEEE 802.3 CRC-32 is the 802.11 frame check sequence (and zlib's CRC).
// Both are pure functions, safe to call from any thread.

#include <cstdint>

#include "common/bytes.h"

namespace marram::proto {

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, most
// significant bit first, no reflection, no final XOR. Crc16("123456789") is
// 0x29B1.
std::uint16_t Crc16(ByteView bytes);

// CRC-32 with the IEEE 802.3 polynomial, reflected, as zlib computes it.
// Crc32("123456789") is 0xCBF43926.
std::uint32_t Crc32(ByteView bytes);

}  // namespace marram::proto
