/*
 * Picks out and describes serial ports from a PortSystem listing. The overloads without an
 * argument pass in the machine's own ports, so the filtering and formatting exist once.
 */
#include "serialio/detect.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace marram::serialio {
namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  // Texts of different length are unequal. The casts matter because toupper is undefined for
  // negative char values.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  });
}

}  // namespace

Result<std::vector<std::string>> AutoDetect(const PortSystem& system) {
  Result<std::vector<PortInfo>> ports = system.ListPorts();
  if (!ports) {
    return Fail(ports.error());
  }
  std::vector<std::string> names;
  for (PortInfo& port : *ports) {
    if (port.USB && equalIgnoringCase(port.VendorID, kEspressifVendorID)) {
      names.push_back(std::move(port.Name));
    }
  }
  return names;
}

Result<std::vector<std::string>> AutoDetect() {
  // The temporary shared pointer lives until the full expression ends, keeping the system alive
  // throughout the call.
  return AutoDetect(*SystemPorts());
}

std::string DescribePorts(const PortSystem& system) {
  const Result<std::vector<PortInfo>> ports = system.ListPorts();
  if (!ports || ports->empty()) {
    return "  (none found)";
  }
  std::string text;
  for (const PortInfo& port : *ports) {
    text += "  " + port.Name;
    if (port.USB) {
      text += fmt::format("  [USB {}:{} {}]", port.VendorID, port.ProductID, port.Description);
    }
    text += '\n';
  }
  // Each port appended a line feed, so the last one is surplus.
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  return text;
}

std::string DescribePorts() {
  return DescribePorts(*SystemPorts());
}

}  // namespace marram::serialio
