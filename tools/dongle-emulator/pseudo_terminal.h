#pragma once

// PseudoTerminal: a pseudo-terminal pair standing in for a dongle's USB
// serial port. A host program opens SlavePath() like any serial device; the
// device side reads and writes Master().

#include <string>

#include "common/error.h"
#include "common/unique_fd.h"

namespace marram::emulator {

class PseudoTerminal {
 public:
  // A fresh pair in raw mode (no echo, no line editing, bytes passed
  // unchanged), the master non-blocking. The pair keeps a descriptor of the
  // slave end open itself, so the master never sees a hang-up while host
  // programs open and close the port.
  static Result<PseudoTerminal> Open();

  // -1 once closed.
  int Master() const { return master_.Get(); }
  const std::string& SlavePath() const { return slavePath_; }

  // Closes both ends held here: a host program reading the slave sees a
  // hang-up, as when a USB device is unplugged. REQUIRES: no other thread
  // uses Master() meanwhile.
  void Close();

 private:
  PseudoTerminal(UniqueFd master, UniqueFd slave, std::string slavePath);

  UniqueFd master_;
  UniqueFd slave_;
  std::string slavePath_;
};

}  // namespace marram::emulator
