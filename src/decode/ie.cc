/*
 * Wraps raw bytes as an element list and searches it front to back, decoding each element only
 * when the walk reaches it.
 */
#include "decode/ie.h"

#include <algorithm>
#include <array>

namespace marram::decode {

IEList ParseIEs(ByteView bytes) {
  return IEList(bytes);
}

std::optional<IE> Find(const IEList& elements, std::uint8_t id) {
  for (const IE element : elements) {
    if (element.ID == id) {
      return element;
    }
  }
  return std::nullopt;
}

bool hasWPA1VendorIE(const IEList& elements) {
  constexpr std::array<std::uint8_t, 4> kWPAPrefix = {0x00, 0x50, 0xf2, 0x01};  // Microsoft OUI, type 1
  return std::ranges::any_of(elements, [&](const IE& element) {
    // The size test must come before first(), which requires the payload to hold at least that
    // many bytes.
    return element.ID == kElementVendorSpecific && element.Data.size() >= kWPAPrefix.size() &&
           std::ranges::equal(element.Data.first(kWPAPrefix.size()), kWPAPrefix);
  });
}

}  // namespace marram::decode
