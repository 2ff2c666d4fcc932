#pragma once

// Serial ports opened through POSIX termios. Serves real USB serial devices
// and pseudo-terminals alike (the dongle emulator and tests use the latter).

#include <memory>
#include <string>

#include "common/error.h"
#include "serialio/port.h"

namespace marram::serialio {

// Opens `path` in raw mode at `baud` (a standard rate from 1200 to 4000000;
// any other is an error), 8N1 without flow control, and asserts DTR and RTS
// where the device has modem-control lines (a pseudo-terminal has none, and
// opens all the same). Errors read "open <path>: <reason>".
Result<std::unique_ptr<Port>> OpenPosixPort(const std::string& path, int baud);

}  // namespace marram::serialio
