#pragma once

// Reading the leading hexadecimal byte pairs of a MAC address text. Pure;
// safe on any number of threads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/error.h"

namespace marram::names {

// The value of a hexadecimal digit (0-9, a-f, A-F), or the error
// "names: invalid hex digit".
Result<std::uint8_t> hexVal(char c);

struct HexPairsRead {
  std::size_t Count = 0;         // bytes stored at the front of the output
  std::optional<Error> Failure;  // set when a pair held an invalid digit
};

// Reads byte pairs standing at character positions 3i and 3i+1, so that any
// single separator (":", "-", or anything else, never examined) may stand
// between them. Stops when `out` is full, when the text ends before a pair's
// second digit (a short read, not an error), or at a pair with an invalid
// digit (an error). Always reports how many bytes it stored.
HexPairsRead hexPairs(std::string_view text, std::span<std::uint8_t> out);

}  // namespace marram::names
