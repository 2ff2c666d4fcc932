#pragma once

// A PortSystem with a scripted listing (or a listing failure) that opens
// ports for real, so tests can pair a made-up USB inventory with
// pseudo-terminals.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serialio/port.h"
#include "serialio/serial_port.h"

namespace marram::serialio {

class ScriptedPorts final : public PortSystem {
 public:
  explicit ScriptedPorts(std::vector<PortInfo> ports) : ports_(std::move(ports)) {}
  // A system whose listing fails with `error`.
  explicit ScriptedPorts(Error error) : error_(std::move(error)) {}

  Result<std::vector<PortInfo>> ListPorts() const override {
    if (error_) {
      return Fail(*error_);
    }
    return ports_;
  }

  Result<std::unique_ptr<Port>> OpenPort(const std::string& name, int baud) const override {
    return OpenSerialPort(name, baud);
  }

 private:
  std::vector<PortInfo> ports_;
  std::optional<Error> error_;
};

}  // namespace marram::serialio
