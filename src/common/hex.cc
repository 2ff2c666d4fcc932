/*
 * Converts between bytes and hexadecimal text, for MAC addresses and byte strings. Both parsers
 * build on HexPair, which refuses a pair if either digit is bad, and they return nothing rather
 * than a partial result. NormalizeMac parses and then prints through MacText, so differing
 * notations of one address end up as equal text.
 */
#include "common/hex.h"

namespace marram {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& out, std::uint8_t b) {
  out.push_back(kDigits[b >> 4]);
  out.push_back(kDigits[b & 0x0f]);
}

std::optional<std::uint8_t> HexPair(char hi, char lo) {
  auto h = HexDigit(hi);
  auto l = HexDigit(lo);
  if (!h || !l) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>((*h << 4) | *l);
}

}  // namespace

MacText::MacText(std::span<const std::uint8_t, 6> mac) {
  // Puts the separators in place at indexes 2, 5, 8, 11 and 14; the loop then writes only the
  // digits around them.
  chars_.fill(':');
  for (std::size_t i = 0; i < mac.size(); ++i) {
    chars_.at(3 * i) = kDigits[mac[i] >> 4];
    chars_.at(3 * i + 1) = kDigits[mac[i] & 0x0f];
  }
}

std::string MacString(std::span<const std::uint8_t, 6> mac) {
  return std::string(MacText(mac).View());
}

std::optional<MacBytes> ParseMac(std::string_view text) {
  MacBytes mac{};
  if (text.size() == 17 && (text[2] == ':' || text[2] == '-')) {
    const char sep = text[2];
    for (std::size_t i = 0; i < 6; ++i) {
      // The separator before byte i must equal the first one, so a mix of colons and hyphens is
      // refused.
      if (i > 0 && text[3 * i - 1] != sep) {
        return std::nullopt;
      }
      auto b = HexPair(text[3 * i], text[3 * i + 1]);
      if (!b) {
        return std::nullopt;
      }
      mac[i] = *b;
    }
    return mac;
  }
  if (text.size() == 14 && text[4] == '.' && text[9] == '.') {
    for (std::size_t i = 0; i < 6; ++i) {
      // A group of two bytes takes five characters with its dot: byte 3 gives 1 * 5 + 1 * 2 = 7,
      // the second pair of the middle group.
      const std::size_t pos = (i / 2) * 5 + (i % 2) * 2;
      auto b = HexPair(text[pos], text[pos + 1]);
      if (!b) {
        return std::nullopt;
      }
      mac[i] = *b;
    }
    return mac;
  }
  return std::nullopt;
}

std::optional<std::string> NormalizeMac(std::string_view text) {
  const auto mac = ParseMac(text);
  if (!mac) {
    return std::nullopt;
  }
  return MacString(*mac);
}

std::string HexString(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    AppendHexByte(out, b);
  }
  return out;
}

std::optional<Bytes> ParseHex(std::string_view text) {
  Bytes out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    // A lone last digit fails here; a blank inside a pair fails in HexPair.
    if (i + 1 >= text.size()) {
      return std::nullopt;
    }
    auto b = HexPair(text[i], text[i + 1]);
    if (!b) {
      return std::nullopt;
    }
    out.push_back(*b);
    i += 2;
  }
  return out;
}

}  // namespace marram
