#pragma once

// The machine's serial ports with their USB details, through libserialport.

#include <vector>

#include "common/error.h"
#include "serialio/port.h"

namespace marram::serialio {

// Every serial port libserialport finds, in its order. USB ids are four
// upper-case hexadecimal digits; the description is the USB product string,
// or libserialport's description when the device has none. Thread-safe.
Result<std::vector<PortInfo>> ListUsbSerialPorts();

}  // namespace marram::serialio
