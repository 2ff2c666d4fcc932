#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/hex.h"

namespace marram::proto {

// Bytes written as hexadecimal text in a test ("5A BE 02"); throws on a typo
// so that a broken literal fails its test instead of passing vacuously.
inline Bytes HexBytes(std::string_view text) {
  auto bytes = ParseHex(text);
  if (!bytes) {
    throw std::invalid_argument("bad hex literal: " + std::string(text));
  }
  return *bytes;
}

}  // namespace marram::proto
