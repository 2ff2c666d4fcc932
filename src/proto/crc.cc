#include "proto/crc.h"

#include <array>
#include <cstddef>

#include <boost/crc.hpp>

namespace marram::proto {
namespace {

// Boost's engine looks up one table entry per byte, a dependency chain that
// holds it to a few hundred MB/s, and the stream decoder checks every byte it
// passes on. So the frame check reads eight bytes per step from tables that
// Boost's engine itself fills (slicing-by-8); the result is the same CRC.
constexpr std::size_t kSliceBytes = 8;
using SliceTables = std::array<std::array<std::uint16_t, 256>, kSliceBytes>;

// tables[k][b] is the register after byte b followed by k zero bytes,
// starting from a zero register.
SliceTables MakeSliceTables() {
  SliceTables tables{};
  for (std::size_t b = 0; b < 256; ++b) {
    boost::crc_optimal<16, 0x1021, 0, 0, false, false> crc;
    crc.process_byte(static_cast<unsigned char>(b));
    for (auto& table : tables) {
      table[b] = static_cast<std::uint16_t>(crc.checksum());
      crc.process_byte(0);
    }
  }
  return tables;
}

}  // namespace

std::uint16_t Crc16(ByteView bytes) {
  static const SliceTables t = MakeSliceTables();
  std::uint32_t crc = 0xFFFF;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= kSliceBytes; left -= kSliceBytes, p += kSliceBytes) {
    crc = t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^
          t[1][p[6]] ^ t[0][p[7]];
  }
  for (; left > 0; --left, ++p) {
    crc = ((crc << 8) & 0xFFFF) ^ t[0][(crc >> 8) ^ *p];
  }
  return static_cast<std::uint16_t>(crc);
}

std::uint32_t Crc32(ByteView bytes) {
  boost::crc_32_type crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return crc.checksum();
}

}  // namespace marram::proto
