/*
 * Lists serial ports through libserialport, turning each entry of the library's list into a
 * PortInfo that owns its strings. The list belongs to the library, so it is held by a guard until
 * the last port has been described, and the results stay valid after it is freed.
 */
#include "serialio/usb_listing.h"

#include <libserialport.h>

#include <memory>
#include <string>

#include <fmt/format.h>

namespace marram::serialio {
namespace {

struct PortListDeleter {
  void operator()(sp_port** list) const { sp_free_port_list(list); }
};
using PortList = std::unique_ptr<sp_port*, PortListDeleter>;

std::string text(const char* s) {
  return s == nullptr ? std::string() : std::string(s);
}

// The message is the library's allocation, so it is copied before being released.
std::string lastError() {
  char* message = sp_last_error_message();
  std::string out = text(message);
  sp_free_error_message(message);
  return out;
}

PortInfo describe(const sp_port* port) {
  PortInfo info;
  info.Name = text(sp_get_port_name(port));
  if (sp_get_port_transport(port) != SP_TRANSPORT_USB) {
    return info;
  }
  info.USB = true;
  int vid = 0;
  int pid = 0;
  if (sp_get_port_usb_vid_pid(port, &vid, &pid) == SP_OK) {
    // Zero-padded to four digits: 0x403 becomes "0403". If the lookup fails, both ids stay empty
    // while USB remains true.
    info.VendorID = fmt::format("{:04X}", vid);
    info.ProductID = fmt::format("{:04X}", pid);
  }
  info.Description = text(sp_get_port_usb_product(port));
  if (info.Description.empty()) {
    info.Description = text(sp_get_port_description(port));
  }
  return info;
}

}  // namespace

Result<std::vector<PortInfo>> ListUsbSerialPorts() {
  sp_port** raw = nullptr;
  if (sp_list_ports(&raw) != SP_OK) {
    return Fail("list serial ports: " + lastError());
  }
  const PortList list(raw);
  std::vector<PortInfo> ports;
  // The array ends with a null pointer, so a machine without ports yields an empty vector and no
  // error.
  for (sp_port** it = list.get(); *it != nullptr; ++it) {
    ports.push_back(describe(*it));
  }
  return ports;
}

}  // namespace marram::serialio
