#include "desktop/registry_autostart.h"

#include <windows.h>

#include <memory>
#include <string_view>

#include "common/win32_text.h"

namespace marram::desktop {

namespace {

constexpr std::string_view kRunKey = R"(Software\Microsoft\Windows\CurrentVersion\Run)";
constexpr const wchar_t* kValueName = L"Marram";

Error valueError(std::string_view action, const std::string& key, LSTATUS code) {
  return Errorf("{} value Marram of HKEY_CURRENT_USER\\{}: {}", action, key, Win32Reason(static_cast<DWORD>(code)));
}

}  // namespace

std::unique_ptr<Autostart> UserAutostart() {
  return std::make_unique<RegistryAutostart>();
}

RegistryAutostart::RegistryAutostart() : key_(kRunKey) {}

Result<bool> RegistryAutostart::Enabled() {
  // Only the value's existence is asked for, whatever its type.
  const LSTATUS code = ::RegGetValueW(HKEY_CURRENT_USER, Widen(key_).c_str(), kValueName, RRF_RT_ANY | RRF_NOEXPAND,
                                      nullptr, nullptr, nullptr);
  if (code == ERROR_SUCCESS) {
    return true;
  }
  if (code == ERROR_FILE_NOT_FOUND) {
    return false;
  }
  return Fail(valueError("read", key_, code));
}

Status RegistryAutostart::Enable(const std::string& executable) {
  const std::wstring command = L'"' + Widen(executable) + L'"';
  const auto size = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
  const LSTATUS code =
      ::RegSetKeyValueW(HKEY_CURRENT_USER, Widen(key_).c_str(), kValueName, REG_SZ, command.c_str(), size);
  if (code != ERROR_SUCCESS) {
    return Fail(valueError("write", key_, code));
  }
  return {};
}

Status RegistryAutostart::Disable() {
  const LSTATUS code = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, Widen(key_).c_str(), kValueName);
  if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) {
    return Fail(valueError("remove", key_, code));
  }
  return {};
}

}  // namespace marram::desktop
