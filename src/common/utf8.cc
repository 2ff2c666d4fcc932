/*
 * Takes one code point off the front of the text: the lead byte fixes the length, and the result
 * is then checked for values that the bit patterns alone let through.
 */
#include "common/utf8.h"

namespace marram {

Utf8Step DecodeUtf8(std::string_view text) {
  constexpr Utf8Step kInvalid{0xFFFD, 1, false};
  if (text.empty()) {
    return kInvalid;
  }
  const auto b0 = static_cast<std::uint8_t>(text[0]);
  if (b0 < 0x80) {
    return {b0, 1, true};
  }
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return kInvalid;
  }
  if (text.size() < length) {
    return kInvalid;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) {
      return kInvalid;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // A longer form can spell a small value: C0 80 decodes to 0, below the two-byte minimum 0x80, so
  // it is refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return kInvalid;
  }
  return {cp, length, true};
}

}  // namespace marram
