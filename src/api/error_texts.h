#pragma once

// Answer texts that more than one endpoint gives.

#include <string_view>

namespace marram::api {

inline constexpr std::string_view kInvalidBody = "invalid or missing JSON body";
inline constexpr std::string_view kBadRadioID =
    "radio_id must be 0..3 (0=primary, 1..3=a satellite slot) or omitted for every radio";
inline constexpr std::string_view kBadBSSID = "bssid is not a valid MAC address";
inline constexpr std::string_view kNoSender = "no radio connected — commands can't be sent";

}  // namespace marram::api
