/*
 * Checks the conversions between bytes and hex text, for MAC addresses and for plain byte strings,
 * including the input the parsers must refuse.
 */
#include "common/hex.h"

#include <gtest/gtest.h>

namespace marram {
namespace {

TEST(Hex, MacStringIsLowerCaseColonSeparated) {
  const MacBytes mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE};
  EXPECT_EQ(MacString(mac), "00:1a:2b:3c:4d:fe");
}

TEST(Hex, ParseMacNotations) {
  const MacBytes want{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  for (const char* text : {"00:1a:2b:3c:4d:5e", "00:1A:2B:3C:4D:5E", "00-1a-2b-3c-4d-5e", "001a.2b3c.4d5e"}) {
    EXPECT_EQ(ParseMac(text), want) << text;
  }
  // Mixed separators are refused, and so is the last text, which has the right length and twelve
  // digits but misplaced colons.
  for (const char* text : {"", "00:1a:2b:3c:4d", "00:1a:2b:3c:4d:5g", "00:1a-2b:3c:4d:5e", "00:1a:2b:3c:4d:5e:6f",
                           "001a.2b3c-4d5e", "0:1a:2b:3c:4d:5e0"}) {
    EXPECT_EQ(ParseMac(text), std::nullopt) << text;
  }
}

TEST(Hex, HexStringRoundTrip) {
  const Bytes bytes{0x5a, 0xbe, 0x02, 0x00, 0xff};
  EXPECT_EQ(HexString(bytes), "5abe0200ff");
  // Spaces and upper case are accepted; an odd number of digits is not.
  EXPECT_EQ(ParseHex("5A BE 02 00 ff"), bytes);
  EXPECT_EQ(ParseHex("5ab"), std::nullopt);
  EXPECT_EQ(ParseHex("zz"), std::nullopt);
}

}  // namespace
}  // namespace marram
