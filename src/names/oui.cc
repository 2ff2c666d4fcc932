/*
 * Packs the first three bytes of an address text into one 24-bit key and scans a constant table
 * for it; a text that does not yield three bytes gets the same empty answer as an unknown key.
 */
#include "names/oui.h"

#include <array>
#include <cstdint>

#include "names/hex_pairs.h"

namespace marram::names {
namespace {

struct Vendor {
  std::uint32_t OUI;  // first address byte in the high 8 bits
  std::string_view Name;
};

constexpr std::array<Vendor, 5> kVendors = {{
    {0xB827EB, "Raspberry Pi Foundation"},
    {0xDCA632, "Raspberry Pi Foundation"},
    {0x245A4C, "Ubiquiti"},
    {0x50C7BF, "TP-Link"},
    {0xEC086B, "TP-Link"},
}};

// "xx:xx:xx", the shortest text that holds an OUI.
constexpr std::size_t kShortestOUIText = 8;

}  // namespace

std::string_view VendorForMACString(std::string_view mac) {
  if (mac.size() < kShortestOUIText) {
    return {};
  }
  std::array<std::uint8_t, 3> oui{};
  const HexPairsRead read = hexPairs(mac, oui);
  if (read.Failure || read.Count != oui.size()) {
    return {};
  }
  // "B8:27:EB" packs to 0xB827EB, the form in which the table's entries are written.
  const std::uint32_t key = (std::uint32_t{oui[0]} << 16) | (std::uint32_t{oui[1]} << 8) | oui[2];
  for (const Vendor& vendor : kVendors) {
    if (vendor.OUI == key) {
      return vendor.Name;
    }
  }
  return {};
}

}  // namespace marram::names
