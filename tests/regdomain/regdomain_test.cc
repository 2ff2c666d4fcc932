/*
 * Pins the regulatory table: which country codes lead to which domain, which channels and power
 * limit each allows, and which 40 MHz pairings are legal. The tests go through Lookup, which
 * returns a domain together with a flag telling whether the code was recognized. An unknown code
 * still gets a usable domain, the same one that Fallback returns, so callers need the flag to tell
 * the two apart.
 */
#include "regdomain/regdomain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marram::regdomain {
namespace {

constexpr std::string_view kFCCName = "United States (FCC)";
constexpr std::string_view kETSIName = "ETSI (EU and most of the rest of the world)";
// The space after the last escape matters: a hex escape takes every hex digit that follows, so a c
// directly behind it would become part of it.
constexpr std::string_view kFallbackName = "unrecognized country \xe2\x80\x94 conservative fallback (1-11)";

std::vector<int> channelsOf(const Domain& domain) {
  return {domain.Channels.begin(), domain.Channels.end()};
}

// Both ends are included: 1 and 11 give eleven channels.
std::vector<int> channelRange(int low, int high) {
  std::vector<int> channels;
  for (int c = low; c <= high; ++c) {
    channels.push_back(c);
  }
  return channels;
}

TEST(Lookup, CountriesAndFallback) {
  struct Case {
    std::string country;
    std::string_view name;
    bool recognized;
    std::vector<int> channels;
  };
  // Two-letter codes match in either case. Longer or shorter codes and one with a leading space
  // are not trimmed or guessed at; they fall back.
  const Case cases[] = {
      {"US", kFCCName, true, channelRange(1, 11)},        {"us", kFCCName, true, channelRange(1, 11)},
      {"Us", kFCCName, true, channelRange(1, 11)},        {"CA", kFCCName, true, channelRange(1, 11)},
      {"jp", "Japan (MIC)", true, channelRange(1, 13)},   {"GB", kETSIName, true, channelRange(1, 13)},
      {"de", kETSIName, true, channelRange(1, 13)},       {"fR", kETSIName, true, channelRange(1, 13)},
      {"usa", kFallbackName, false, channelRange(1, 11)}, {"United States", kFallbackName, false, channelRange(1, 11)},
      {"XX", kFallbackName, false, channelRange(1, 11)},  {"", kFallbackName, false, channelRange(1, 11)},
      {"u", kFallbackName, false, channelRange(1, 11)},   {" us", kFallbackName, false, channelRange(1, 11)},
  };
  for (const Case& c : cases) {
    const auto [domain, recognized] = Lookup(c.country);
    EXPECT_EQ(domain.Name, c.name) << c.country;
    EXPECT_EQ(recognized, c.recognized) << c.country;
    EXPECT_EQ(channelsOf(domain), c.channels) << c.country;
    EXPECT_EQ(domain.MaxTxDBm, 20) << c.country;
  }
}

TEST(Lookup, FallbackIsTheUnrecognizedDomain) {
  EXPECT_EQ(Fallback().Name, kFallbackName);
  EXPECT_EQ(channelsOf(Fallback()), channelRange(1, 11));
}

TEST(Domain, NoDomainHasChannel14) {
  for (const char* country : {"US", "JP", "DE", "XX"}) {
    const Domain domain = Lookup(country).first;
    EXPECT_FALSE(domain.hasChannel(14)) << country;
    EXPECT_FALSE(domain.hasChannel(0)) << country;
    EXPECT_TRUE(domain.hasChannel(1)) << country;
    EXPECT_TRUE(domain.hasChannel(11)) << country;
  }
  EXPECT_TRUE(Lookup("JP").first.hasChannel(13));
  EXPECT_FALSE(Lookup("US").first.hasChannel(12));
}

TEST(Domain, LegalSecondary) {
  struct Case {
    std::string country;
    std::uint8_t primary;
    std::uint8_t width;
    bool legal;
  };
  // The secondary channel lies four away, and both it and the primary must be allowed. In the US 7
  // + 4 = 11 passes and 8 + 4 = 12 does not; primary 12 fails although 12 - 4 = 8 is allowed. In
  // eight bits 255 + 4 would wrap to 3, so such a primary must not pass through the sum.
  const Case cases[] = {
      {"US", 6, kWidth40Above, true},
      {"US", 7, kWidth40Above, true},
      {"US", 8, kWidth40Above, false},
      {"US", 9, kWidth40Above, false},
      {"US", 5, kWidth40Below, true},
      {"US", 4, kWidth40Below, false},
      {"US", 3, kWidth40Below, false},
      {"US", 11, kWidth40Below, true},
      {"US", 12, kWidth40Below, false},
      {"US", 6, 0, false},
      {"US", 6, 3, false},
      {"DE", 9, kWidth40Above, true},
      {"DE", 13, kWidth40Below, true},
      {"DE", 10, kWidth40Above, false},
      {"JP", 14, kWidth40Below, false},
      {"US", 255, kWidth40Above, false},
      {"US", 0, kWidth40Below, false},
  };
  for (const Case& c : cases) {
    // The int conversions print numbers; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(Lookup(c.country).first.LegalSecondary(c.primary, c.width), c.legal)
        << c.country << " " << int{c.primary} << " width " << int{c.width};
  }
}

}  // namespace
}  // namespace marram::regdomain
