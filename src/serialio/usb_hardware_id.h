#pragma once

// The USB ids in a Windows hardware id such as
// "USB\VID_303A&PID_1001&REV_0100&MI_00" (also "FTDIBUS\VID_0403+PID_6001+...").

#include <optional>
#include <string>
#include <string_view>

namespace marram::serialio {

struct UsbIds {
  // Four upper-case hexadecimal digits each.
  std::string VendorID;
  std::string ProductID;
};

// The vendor and product ids that `hardwareID` carries (case-insensitive,
// upper-cased), or none when it lacks either.
std::optional<UsbIds> ParseUsbHardwareID(std::string_view hardwareID);

}  // namespace marram::serialio
