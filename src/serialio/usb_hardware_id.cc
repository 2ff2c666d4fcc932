/*
 * Pulls the USB vendor and product ids out of a Windows hardware id by upper-casing it once and
 * searching that copy separately for each tag, so neither the order of the tags nor the separator
 * between them matters.
 */
#include "serialio/usb_hardware_id.h"

#include <algorithm>
#include <cctype>

namespace marram::serialio {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// The four hexadecimal digits after `tag` ("VID_"), or none.
std::optional<std::string> idAfter(const std::string& id, std::string_view tag) {
  const std::size_t at = id.find(tag);
  // Without this check substr would return fewer than four characters, and a cut-off id such as
  // "VID_30" would pass the digit test.
  if (at == std::string::npos || at + tag.size() + 4 > id.size()) {
    return std::nullopt;
  }
  const std::string digits = id.substr(at + tag.size(), 4);
  if (!std::ranges::all_of(digits, [](unsigned char c) { return std::isxdigit(c) != 0; })) {
    return std::nullopt;
  }
  return digits;
}

}  // namespace

// An id with "VID_0403" but no "PID_" gives none, not a half-filled pair.
std::optional<UsbIds> ParseUsbHardwareID(std::string_view hardwareID) {
  const std::string id = upper(hardwareID);
  std::optional<std::string> vendor = idAfter(id, "VID_");
  std::optional<std::string> product = idAfter(id, "PID_");
  if (!vendor || !product) {
    return std::nullopt;
  }
  return UsbIds{std::move(*vendor), std::move(*product)};
}

}  // namespace marram::serialio
