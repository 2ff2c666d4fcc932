#pragma once

// BSSIDs as a flooding tool forges them: a new one for every frame.

#include <string>

#include <fmt/format.h>

namespace marram::incidents::testing {

// The `i`th forged BSSID (locally administered, distinct for every i).
inline std::string ForgedBSSID(int i) {
  return fmt::format("02:00:{:02x}:{:02x}:{:02x}:{:02x}", (i >> 24) & 0xff, (i >> 16) & 0xff, (i >> 8) & 0xff,
                     i & 0xff);
}

}  // namespace marram::incidents::testing
