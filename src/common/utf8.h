#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace marram {

// One step of a UTF-8 walk: the code point at the front of `text` and the
// number of bytes it takes. An invalid or truncated sequence gives
// `valid` false and a length of 1, so that a walk always advances.
struct Utf8Step {
  char32_t codePoint;
  std::size_t length;
  bool valid;
};

Utf8Step DecodeUtf8(std::string_view text);

}  // namespace marram
