/*
 * Checks vendor lookup from MAC address text, together with the hex digit and digit pair readers
 * beside it. The tests compare small sets of texts with exact results, so accepted and rejected
 * spellings stand side by side. A lookup that finds nothing gives an empty name, while the readers
 * report a bad digit as an error and running out of text merely as a smaller count.
 */
#include "names/oui.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "names/hex_pairs.h"

namespace marram::names {
namespace {

TEST(VendorForMACString, Table) {
  struct Case {
    std::string mac;
    std::string vendor;
  };
  const Case cases[] = {
      {"b8:27:eb:12:34:56", "Raspberry Pi Foundation"},
      {"B8:27:EB:12:34:56", "Raspberry Pi Foundation"},
      {"b8-27-eb-12-34-56", "Raspberry Pi Foundation"},
      {"b8.27_eb", "Raspberry Pi Foundation"},  // separators are not examined
      {"b8:27:eb", "Raspberry Pi Foundation"},  // the shortest text with an OUI
      {"dc:a6:32:00:00:01", "Raspberry Pi Foundation"},
      {"24:5a:4c:00:00:01", "Ubiquiti"},
      {"50:C7:bf:00:00:01", "TP-Link"},
      {"ec:08:6b:00:00:01", "TP-Link"},
      {"ba:27:eb:12:34:56", ""},  // the locally-administered twin is another OUI
      {"b8:27:e", ""},
      {"", ""},
      {"24:5a:4g:00:00:00", ""},
      {"g4:5a:4c:00:00:00", ""},
      {"00:11:22:33:44:55", ""},
      {"b827eb123456", ""},  // pairs must stand three characters apart
      {" b8:27:eb:12:34", ""},
  };
  for (const Case& c : cases) {
    // Malformed text and an unlisted OUI give the same empty name, so a caller cannot tell them
    // apart from the result.
    EXPECT_EQ(VendorForMACString(c.mac), c.vendor) << c.mac;
  }
}

TEST(HexVal, DigitsInEitherCase) {
  EXPECT_EQ(hexVal('0'), 0);
  EXPECT_EQ(hexVal('9'), 9);
  EXPECT_EQ(hexVal('a'), 10);
  EXPECT_EQ(hexVal('F'), 15);
  for (const char c : {'g', 'G', ':', ' ', '\0'}) {
    const auto value = hexVal(c);
    // int{c} prints the character's code, which keeps the space and NUL cases readable in a
    // failure message.
    ASSERT_FALSE(value.has_value()) << int{c};
    EXPECT_EQ(value.error().Message(), "names: invalid hex digit");
  }
}

TEST(HexPairs, ShortReadsAndInvalidDigits) {
  struct Case {
    std::string text;
    // Pairs completed before the stop: "b8:2x:eb" gives 1 with a failure, "b8:27:e" gives 2
    // without one.
    std::size_t count;
    bool failed;
  };
  const Case cases[] = {
      {"b8:27:eb", 3, false}, {"b8:27:eb:12", 3, false},  // stops when the room is full
      {"b8:27:e", 2, false},                              // text ends before the third pair's second digit
      {"b8:27:", 2, false},   {"", 0, false},
      {"b8:2x:eb", 1, true},  {"x8:27:eb", 0, true},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 3> out{};
    const HexPairsRead read = hexPairs(c.text, out);
    EXPECT_EQ(read.Count, c.count) << c.text;
    EXPECT_EQ(read.Failure.has_value(), c.failed) << c.text;
    if (read.Failure) {
      EXPECT_EQ(read.Failure->Message(), "names: invalid hex digit") << c.text;
    }
  }
  std::array<std::uint8_t, 3> out{};
  ASSERT_EQ(hexPairs("Dc-a6-32", out).Count, 3U);
  EXPECT_EQ(out, (std::array<std::uint8_t, 3>{0xdc, 0xa6, 0x32}));
}

}  // namespace
}  // namespace marram::names
