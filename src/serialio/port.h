#pragma once

// The serial ports as the platform offers them: a listing with USB details,
// and open ports to read and write. Kept behind this interface so that tests
// can script the listing and another platform can bring its own backend.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"

namespace marram::serialio {

// One serial port as the platform lists it.
struct PortInfo {
  std::string Name;
  bool USB = false;
  // Four upper-case hexadecimal digits ("303A") for a USB port; as the
  // platform spells them for a scripted one.
  std::string VendorID;
  std::string ProductID;
  // The USB product description.
  std::string Description;
};

// An open port with its line settings applied.
//
// Thread-safety: one thread may Read while another Writes; Close may be
// called from any thread at any time, also during a Read or a Write. The
// object is destroyed only when nothing uses it any more.
class Port {
 public:
  virtual ~Port() = default;

  // Reads what is available into `buf`, waiting at most `timeout` for the
  // first byte. 0 bytes means the time-out passed. An error ends reading for
  // good: the port was closed, the device hung up (unplugged) or failed.
  virtual Result<std::size_t> Read(std::span<std::uint8_t> buf, std::chrono::milliseconds timeout) = 0;

  // Writes all of `bytes`, waiting for the device to take them; fails at once
  // once the port is closed, and a Close during the wait ends it.
  virtual Status Write(ByteView bytes) = 0;

  // Ends the port: a pending Read or Write returns an error at once, and so
  // does every later one. Idempotent. The OS handle is released when the
  // object is destroyed.
  virtual void Close() = 0;
};

// Where ports come from. Implementations are stateless or thread-safe.
class PortSystem {
 public:
  virtual ~PortSystem() = default;

  // Every serial port, in the platform's order.
  virtual Result<std::vector<PortInfo>> ListPorts() const = 0;

  // Opens a port by name (a device path such as /dev/ttyACM0, a
  // pseudo-terminal or a symlink to one; on Windows a port such as COM5) with `baud` baud, 8 data bits, no
  // parity, 1 stop bit, no flow control, DTR and RTS asserted. The error is
  // "open <name>: <reason>".
  virtual Result<std::unique_ptr<Port>> OpenPort(const std::string& name, int baud) const = 0;
};

// The machine's own ports: on Linux listed through libserialport and opened
// with termios, on Windows listed through SetupAPI and opened as \\.\COMn.
std::shared_ptr<const PortSystem> SystemPorts();

}  // namespace marram::serialio
