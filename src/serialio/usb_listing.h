#pragma once

// The machine's serial ports with their USB details: through libserialport
// on Linux, SetupAPI on Windows.

#include <vector>

#include "common/error.h"
#include "serialio/port.h"

namespace marram::serialio {

// Every serial port the platform lists, in its order. USB ids are four
// upper-case hexadecimal digits; the description is the USB product string,
// or the platform's description of the device when it has none. Thread-safe.
Result<std::vector<PortInfo>> ListUsbSerialPorts();

}  // namespace marram::serialio
