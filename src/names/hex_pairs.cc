/*
 * Turns the leading digit pairs of a text into bytes and stops at the first pair that is cut off
 * or invalid, keeping the bytes stored before it.
 */
#include "names/hex_pairs.h"

#include "common/hex.h"

namespace marram::names {

Result<std::uint8_t> hexVal(char c) {
  if (const auto digit = HexDigit(c)) {
    return *digit;
  }
  return Fail("names: invalid hex digit");
}

HexPairsRead hexPairs(std::string_view text, std::span<std::uint8_t> out) {
  HexPairsRead read;
  for (; read.Count < out.size(); ++read.Count) {
    const std::size_t pos = 3 * read.Count;
    // Tests the position of the second digit: "00:1" gives one byte, because the pair at 3 would
    // need index 4.
    if (pos + 1 >= text.size()) {
      break;
    }
    const auto high = hexVal(text[pos]);
    const auto low = hexVal(text[pos + 1]);
    if (!high || !low) {
      read.Failure = high ? low.error() : high.error();
      break;
    }
    out[read.Count] = static_cast<std::uint8_t>((*high << 4) | *low);
  }
  return read;
}

}  // namespace marram::names
