#pragma once

// Regulatory domains: the 2.4 GHz channels a country allows, deciding which
// channels a survey or WIDS radio hops over and whether a 40 MHz width is
// legal on a channel. The table is constant data; every function is safe on
// any number of threads, and every Domain handed out refers to static storage
// that lives as long as the process.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace marram::regdomain {

// Width codes of a channel reference.
inline constexpr std::uint8_t kWidth40Above = 1;  // 40 MHz, secondary channel above the primary
inline constexpr std::uint8_t kWidth40Below = 2;  // 40 MHz, secondary channel below the primary

struct Domain {
  std::string_view Name;
  std::span<const std::uint8_t> Channels;  // 2.4 GHz channel numbers, ascending
  std::int8_t MaxTxDBm = 0;                // recorded for reference; nothing reads it

  bool hasChannel(std::uint8_t channel) const;

  // Whether a 40 MHz channel with primary `primary` and width code `width`
  // fits the domain: for kWidth40Above both primary and primary + 4 are
  // allowed, for kWidth40Below primary >= 4 and both primary and primary - 4
  // are. False for every other width code.
  bool LegalSecondary(std::uint8_t primary, std::uint8_t width) const;
};

// The domain of a two-letter country code (either case) and true, or the
// conservative fallback domain and false for any other text, the empty text
// included ("usa" does not match "US").
std::pair<Domain, bool> Lookup(std::string_view country);

// The domain used for unrecognized countries.
Domain Fallback();

}  // namespace marram::regdomain
