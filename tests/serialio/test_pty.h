#pragma once

// A pseudo-terminal driven by a test from the device side: the test writes
// what a dongle would send into the master, reads what the host wrote, and
// closes the master to play an unplugged dongle.

#include <chrono>
#include <string>

#include "common/bytes.h"
#include "dongle-emulator/pseudo_terminal.h"

namespace marram::serialio {

class TestPty {
 public:
  TestPty();

  const std::string& Path() const { return pty_.SlavePath(); }

  // Writes everything, waiting for room as needed.
  void Write(ByteView bytes);
  // The next `count` bytes the host wrote; fewer when the deadline passed.
  Bytes Read(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(5));
  // The far end goes away, as when the dongle is unplugged.
  void Close() { pty_.Close(); }

 private:
  emulator::PseudoTerminal pty_;
};

}  // namespace marram::serialio
