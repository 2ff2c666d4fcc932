#include <memory>

#include "serialio/port.h"
#include "serialio/serial_port.h"
#include "serialio/usb_listing.h"

namespace marram::serialio {
namespace {

// Listing and opening come from separate backends: on Linux, libserialport
// lists ports with their USB details but refuses to open any port without a
// sysfs entry (pseudo-terminals among them), so ports are opened through
// termios, which serves real USB ports just as well.
class MachinePorts final : public PortSystem {
 public:
  Result<std::vector<PortInfo>> ListPorts() const override { return ListUsbSerialPorts(); }

  Result<std::unique_ptr<Port>> OpenPort(const std::string& name, int baud) const override {
    return OpenSerialPort(name, baud);
  }
};

}  // namespace

std::shared_ptr<const PortSystem> SystemPorts() {
  return std::make_shared<const MachinePorts>();
}

}  // namespace marram::serialio
