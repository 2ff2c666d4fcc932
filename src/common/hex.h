#pragma once

// Hexadecimal and MAC address text. The MAC text form used everywhere in the
// system (database keys, JSON, detector keys, list matching) is six two-digit
// lower-case hexadecimal bytes joined by ":", as in 00:1a:2b:3c:4d:5e.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace marram {

using MacBytes = std::array<std::uint8_t, 6>;

// The 17-character MAC text of six bytes, held in place (no allocation):
// for the capture path, which formats several per frame.
class MacText {
 public:
  static constexpr std::size_t kSize = 17;

  explicit MacText(std::span<const std::uint8_t, 6> mac);

  std::string_view View() const { return {chars_.data(), kSize}; }
  bool operator==(const MacText&) const = default;
  bool operator==(std::string_view text) const { return View() == text; }

 private:
  std::array<char, kSize> chars_{};
};

// The 17-character MAC text of six bytes.
std::string MacString(std::span<const std::uint8_t, 6> mac);

// Parses a MAC-48 address written as six colon- or hyphen-separated pairs
// (00:1A:2b:3c:4d:5e, 00-1a-2b-3c-4d-5e) or as three dot-separated groups of
// four digits (001a.2b3c.4d5e); digits in either case.
std::optional<MacBytes> ParseMac(std::string_view text);

// A MAC-48 address in any notation ParseMac takes, written the way the
// decoder prints it (aa:bb:cc:dd:ee:ff); nothing when the text is not one.
std::optional<std::string> NormalizeMac(std::string_view text);

// The value of one hexadecimal digit (0-9, a-f, A-F), or nothing.
constexpr std::optional<std::uint8_t> HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return static_cast<std::uint8_t>(c - '0');
  }
  if (c >= 'a' && c <= 'f') {
    return static_cast<std::uint8_t>(c - 'a' + 10);
  }
  if (c >= 'A' && c <= 'F') {
    return static_cast<std::uint8_t>(c - 'A' + 10);
  }
  return std::nullopt;
}

// Lower-case hexadecimal text of the bytes, two digits each, no separators.
std::string HexString(ByteView bytes);

// Parses an even number of hexadecimal digits; blanks between pairs are allowed.
std::optional<Bytes> ParseHex(std::string_view text);

}  // namespace marram
