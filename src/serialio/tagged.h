#pragma once

// Tagged: one parsed device message as the device link hands it on, with the
// port it came from and the host time of its arrival.

#include "proto/messages.h"
#include "serialio/port_name.h"

namespace marram::serialio {

struct Tagged {
  // The serial port's name, or "demo://simulated" for the simulated device.
  PortName Port;
  // Host time (Unix seconds) at which the bytes completing the message were
  // read; every message cut from one read shares it.
  double HostTS = 0;
  proto::Message Msg;
};

}  // namespace marram::serialio
