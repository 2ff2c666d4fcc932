#pragma once

// Finding the dongles among the serial ports. Both functions use the
// machine's ports unless given another PortSystem. Thread-safe.

#include <string>
#include <vector>

#include "common/error.h"
#include "serialio/port.h"

namespace marram::serialio {

// USB vendor ID of Espressif, the ESP32's maker.
inline constexpr std::string_view kEspressifVendorID = "303A";

// The names of the USB ports whose vendor ID is 303A (in either case), in
// listing order. Finding none is not an error; failing to list is.
Result<std::vector<std::string>> AutoDetect(const PortSystem& system);
Result<std::vector<std::string>> AutoDetect();

// Every port on a line of its own, led by two blanks, USB ports followed by
// "  [USB <vendor>:<product> <description>]", without a final line feed; or
// "  (none found)" when there is no port or listing fails.
std::string DescribePorts(const PortSystem& system);
std::string DescribePorts();

}  // namespace marram::serialio
