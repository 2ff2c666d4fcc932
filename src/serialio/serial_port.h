#pragma once

// Opening a serial port on this platform: POSIX termios on Linux (real USB
// serial devices and pseudo-terminals alike; the dongle emulator and tests
// use the latter), the communications API on Windows.

#include <memory>
#include <string>

#include "common/error.h"
#include "serialio/port.h"

namespace marram::serialio {

// Opens `name` at `baud`, 8N1 without flow control, with DTR and RTS
// asserted where the device has modem-control lines (a pseudo-terminal has
// none, and opens all the same). Errors read "open <name>: <reason>".
//   Linux: a device path, or a symlink to one, in raw mode; `baud` a
//     standard rate from 1200 to 4000000, any other is an error.
//   Windows: a port name ("COM5") or device path ("\\.\COM12"), with
//     overlapped I/O; removing the device fails the next Read.
Result<std::unique_ptr<Port>> OpenSerialPort(const std::string& name, int baud);

}  // namespace marram::serialio
