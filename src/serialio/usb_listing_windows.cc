#include "serialio/usb_listing.h"

#include <windows.h>

// Before the headers below, so that the device class and property keys they
// name are defined here rather than only declared.
#include <initguid.h>

#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>

#include <optional>
#include <string>
#include <vector>

#include "common/win32_text.h"
#include "serialio/usb_hardware_id.h"

namespace marram::serialio {
namespace {

class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
  ~DeviceInfoSet() {
    if (Valid()) {
      ::SetupDiDestroyDeviceInfoList(set_);
    }
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

  HDEVINFO Get() const { return set_; }
  bool Valid() const { return set_ != INVALID_HANDLE_VALUE; }

 private:
  HDEVINFO set_;
};

// The bytes a property may fill in `buf`, leaving its last character for
// the terminating NUL that a value may lack.
DWORD fillableBytes(const std::vector<wchar_t>& buf) {
  return static_cast<DWORD>((buf.size() - 1) * sizeof(wchar_t));
}

// The first string of a text property (REG_SZ or REG_MULTI_SZ), if any.
std::optional<std::string> firstString(const std::vector<wchar_t>& buf) {
  const std::wstring_view text(buf.data(), buf.size());
  const std::wstring_view first = text.substr(0, text.find(L'\0'));
  if (first.empty()) {
    return std::nullopt;
  }
  return Narrow(first);
}

std::optional<std::string> registryProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  std::vector<wchar_t> buf(512);
  if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, reinterpret_cast<BYTE*>(buf.data()),
                                           fillableBytes(buf), nullptr)) {
    return std::nullopt;
  }
  return firstString(buf);
}

// The product string the USB device reports about itself.
std::optional<std::string> busReportedDescription(HDEVINFO set, SP_DEVINFO_DATA& device) {
  std::vector<wchar_t> buf(512);
  DEVPROPTYPE type = 0;
  if (!::SetupDiGetDevicePropertyW(set, &device, &DEVPKEY_Device_BusReportedDeviceDesc, &type,
                                   reinterpret_cast<BYTE*>(buf.data()), fillableBytes(buf), nullptr, 0) ||
      type != DEVPROP_TYPE_STRING) {
    return std::nullopt;
  }
  return firstString(buf);
}

// The port's name ("COM5") from the device's own registry key.
std::optional<std::string> portName(HDEVINFO set, SP_DEVINFO_DATA& device) {
  HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::vector<wchar_t> buf(256);
  DWORD size = fillableBytes(buf);
  DWORD type = 0;
  const LSTATUS status =
      ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size);
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) {
    return std::nullopt;
  }
  return firstString(buf);
}

}  // namespace

Result<std::vector<PortInfo>> ListUsbSerialPorts() {
  const DeviceInfoSet set(::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT));
  if (!set.Valid()) {
    return Fail("list serial ports: " + Win32Reason(::GetLastError()));
  }
  std::vector<PortInfo> ports;
  for (DWORD i = 0;; ++i) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!::SetupDiEnumDeviceInfo(set.Get(), i, &device)) {
      if (::GetLastError() == ERROR_NO_MORE_ITEMS) {
        break;
      }
      return Fail("list serial ports: " + Win32Reason(::GetLastError()));
    }
    std::optional<std::string> name = portName(set.Get(), device);
    // The class also holds printer ports.
    if (!name || !name->starts_with("COM")) {
      continue;
    }
    PortInfo info;
    info.Name = std::move(*name);
    const std::optional<std::string> hardwareID = registryProperty(set.Get(), device, SPDRP_HARDWAREID);
    if (const std::optional<UsbIds> ids = hardwareID ? ParseUsbHardwareID(*hardwareID) : std::nullopt) {
      info.USB = true;
      info.VendorID = ids->VendorID;
      info.ProductID = ids->ProductID;
      info.Description = busReportedDescription(set.Get(), device)
                             .or_else([&] { return registryProperty(set.Get(), device, SPDRP_DEVICEDESC); })
                             .value_or("");
    }
    ports.push_back(std::move(info));
  }
  return ports;
}

}  // namespace marram::serialio
