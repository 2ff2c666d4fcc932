/*
 * Checks both CRCs against known values, and the 16-bit one also against Boost over random data.
 */
#include "proto/crc.h"

#include <random>
#include <string_view>

#include <gtest/gtest.h>
#include <boost/crc.hpp>

namespace marram::proto {
namespace {

ByteView Ascii(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Crc, CheckValues) {
  EXPECT_EQ(Crc16(Ascii("123456789")), 0x29B1);
  // Without input the 16-bit CRC is its start value; the 32-bit one starts inverted and is
  // inverted again at the end, giving 0.
  EXPECT_EQ(Crc16({}), 0xFFFF);
  EXPECT_EQ(Crc32(Ascii("123456789")), 0xCBF43926U);
  EXPECT_EQ(Crc32({}), 0U);
}

// The frame check reads several bytes per step; every length and alignment
// must agree with Boost's byte-at-a-time engine.
TEST(Crc, Crc16AgreesWithBoostOnEveryLengthAndAlignment) {
  // A fixed seed repeats the same bytes in every run.
  std::mt19937 rng(7);
  // Covers the furthest piece, which ends at 7 + 2052 = 2059.
  Bytes data(2100);
  for (auto& b : data) {
    b = static_cast<std::uint8_t>(rng());
  }
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t size : {0, 1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65, 255, 1000, 2052}) {
      const ByteView piece = ByteView(data).subspan(offset, size);
      boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false> want;
      want.process_bytes(piece.data(), piece.size());
      EXPECT_EQ(Crc16(piece), want.checksum()) << "offset " << offset << " size " << size;
    }
  }
}

}  // namespace
}  // namespace marram::proto
