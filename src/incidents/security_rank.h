#pragma once

// The decoder's security labels ranked from weakest to strongest, for the
// detectors that compare an access point's security with its neighbours' or
// with its own earlier.
//
// Pure; safe on any number of threads.

#include <array>
#include <optional>
#include <string_view>

namespace marram::incidents {

// The labels the decoder gives, weakest first: a label's rank is its index.
// "wpa/wpa2" ranks below "wpa2" because it still offers TKIP; a WPA3
// transition-mode network (SAE beside PSK) is labelled "wpa3".
inline constexpr std::array<std::string_view, 6> kSecurityLabels = {"open", "wep", "wpa", "wpa/wpa2", "wpa2", "wpa3"};

// The rank of "wpa": it and every label above it form the WPA family, whose
// traffic a passer-by cannot read; "open" and "wep" lie below.
inline constexpr int kWPAFamilyRank = 2;
static_assert(kSecurityLabels[kWPAFamilyRank] == "wpa");

// The rank of `label`, or nothing for a label the decoder does not give.
std::optional<int> KnownSecurityRank(std::string_view label);

// The rank of `label`; one the decoder does not give ranks with "open".
int SecurityRank(std::string_view label);

}  // namespace marram::incidents
