/*
 * Turns a country code into the set of 2.4 GHz channels allowed there and tests channels against
 * that set. Lookup upper-cases a two-byte code, scans the constant table and hands back a copy of
 * the matching plan, or the fallback with false. The copies stay cheap and valid because name and
 * channels are views into static data.
 */
#include "regdomain/regdomain.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace marram::regdomain {
namespace {

// Every channel from Low to High inclusive.
template <std::uint8_t Low, std::uint8_t High>
constexpr std::array<std::uint8_t, High - Low + 1> chanRange() {
  std::array<std::uint8_t, High - Low + 1> channels{};
  for (std::size_t i = 0; i < channels.size(); ++i) {
    // The sum fits a byte because the last index gives High: for 1 to 11, i runs 0 to 10.
    channels[i] = static_cast<std::uint8_t>(Low + i);
  }
  return channels;
}

constexpr auto kChannels1To11 = chanRange<1, 11>();
constexpr auto kChannels1To13 = chanRange<1, 13>();  // channel 14 is left out everywhere, Japan included

constexpr Domain kFCC{"United States (FCC)", kChannels1To11, 20};
constexpr Domain kMIC{"Japan (MIC)", kChannels1To13, 20};
constexpr Domain kETSI{"ETSI (EU and most of the rest of the world)", kChannels1To13, 20};
constexpr Domain kFallback{"unrecognized country — conservative fallback (1-11)", kChannels1To11, 20};

struct Country {
  std::string_view Code;  // upper case
  const Domain& Plan;
};

constexpr std::array<Country, 6> kCountries = {{
    {"US", kFCC},
    {"CA", kFCC},
    {"JP", kMIC},
    {"GB", kETSI},
    {"DE", kETSI},
    {"FR", kETSI},
}};

// A two-byte code in upper case, the form the table keys it by; any other
// text unchanged.
std::string normalize(std::string_view country) {
  std::string code(country);
  // Other lengths pass through unchanged and match no entry, since every key has two letters.
  if (code.size() == 2) {
    for (char& c : code) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
      }
    }
  }
  return code;
}

constexpr std::uint8_t kSecondaryOffset = 4;  // channels between a 40 MHz primary and its secondary

}  // namespace

bool Domain::hasChannel(std::uint8_t channel) const {
  return std::ranges::find(Channels, channel) != Channels.end();
}

bool Domain::LegalSecondary(std::uint8_t primary, std::uint8_t width) const {
  switch (width) {
    case kWidth40Above:
      // Primary 9 needs 13, so it passes with channels 1-13 and fails with 1-11.
      return hasChannel(primary) && hasChannel(static_cast<std::uint8_t>(primary + kSecondaryOffset));
    case kWidth40Below:
      // The lower bound keeps the subtraction from wrapping; primary 4 yields 0, which no plan
      // lists, so 5 is the first that passes.
      return primary >= kSecondaryOffset && hasChannel(primary) &&
             hasChannel(static_cast<std::uint8_t>(primary - kSecondaryOffset));
    default:
      return false;
  }
}

std::pair<Domain, bool> Lookup(std::string_view country) {
  const std::string code = normalize(country);
  for (const Country& entry : kCountries) {
    if (entry.Code == code) {
      return {entry.Plan, true};
    }
  }
  return {kFallback, false};
}

Domain Fallback() {
  return kFallback;
}

}  // namespace marram::regdomain
