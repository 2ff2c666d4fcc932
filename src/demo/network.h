#pragma once

// The simulated neighbourhood: a few access points and client stations,
// an evil twin that appears later, and the target of a deauthentication
// flood. The tables are constants, checked when the program is compiled.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/hex.h"

namespace marram::demo {

// Stops the program with "demo: invalid hex digit in a MAC literal".
[[noreturn]] void invalidMacLiteral();

// The six bytes of a MAC literal written as six two-digit hexadecimal groups
// separated by ":" (digits in either case). Evaluated at compile time for the
// tables below, where a bad literal does not compile; at run time it stops
// the program.
constexpr MacBytes mustMAC(std::string_view text) {
  constexpr std::size_t kTextSize = 17;
  const auto digit = [](char c) -> std::uint8_t {
    const std::optional<std::uint8_t> value = HexDigit(c);
    if (!value) {
      invalidMacLiteral();
    }
    return *value;
  };
  if (text.size() != kTextSize) {
    invalidMacLiteral();
  }
  MacBytes mac{};
  for (std::size_t i = 0; i < mac.size(); ++i) {
    mac[i] = static_cast<std::uint8_t>(digit(text[3 * i]) << 4 | digit(text[3 * i + 1]));
  }
  return mac;
}

// A simulated access point, heard by radio RadioID.
struct AP {
  MacBytes BSSID{};
  std::string_view SSID;
  std::uint8_t Band = 0;
  std::uint8_t Channel = 0;
  bool Privacy = false;
  // RSN AKM suite type: 2 PSK, 8 SAE.
  std::uint8_t AKM = 0;
  int RSSIBase = 0;
  std::uint8_t RadioID = 0;
};

// A simulated station. ProbedSSID empty: a wildcard probe.
struct Client {
  MacBytes MAC{};
  std::uint8_t Band = 0;
  bool Randomized = false;
  std::string_view ProbedSSID;
  int RSSIBase = 0;
  std::uint8_t RadioID = 0;
};

// In beacon-schedule order.
inline constexpr std::array<AP, 5> kAPs{{
    {mustMAC("50:c7:bf:11:22:33"), "HomeNetwork", 0, 6, true, 2, -45, 0},
    {mustMAC("50:c7:bf:11:22:34"), "HomeNetwork", 1, 36, true, 8, -52, 2},
    {mustMAC("24:5a:4c:44:55:66"), "Neighbor-WiFi", 0, 11, false, 0, -75, 1},
    {mustMAC("ec:08:6b:77:88:99"), "", 0, 1, true, 2, -68, 1},
    {mustMAC("f0:9f:c2:22:33:44"), "Neighbor-5G", 1, 149, true, 2, -70, 3},
}};

// Imitates access point 0 without privacy, on its band and channel.
inline constexpr AP kEvilTwin{mustMAC("de:ad:be:ef:00:01"), "HomeNetwork", 0, 6, false, 0, -50, 0};

inline constexpr std::array<Client, 3> kClients{{
    {mustMAC("b8:27:eb:aa:bb:cc"), 0, false, "HomeNetwork", -55, 0},
    {mustMAC("de:ad:be:ef:12:34"), 0, true, "", -60, 1},
    {mustMAC("b8:27:eb:dd:ee:ff"), 1, false, "HomeNetwork", -58, 2},
}};

// The deauthentication flood hits access point 0 and this station.
inline constexpr const AP& kDeauthTarget = kAPs[0];
inline constexpr MacBytes kDeauthVictim = mustMAC("aa:aa:aa:aa:aa:aa");

}  // namespace marram::demo
