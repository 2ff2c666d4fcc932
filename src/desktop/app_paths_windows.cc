#include "desktop/app_paths_windows.h"

#include <windows.h>

namespace marram::desktop {

namespace {

constexpr std::wstring_view kAppPaths = LR"(Software\Microsoft\Windows\CurrentVersion\App Paths\)";

// The default value of `key` under `root` when it is a non-empty string,
// without the double quotes that some installers put around a path.
std::optional<std::wstring> defaultValue(HKEY root, const wchar_t* key) {
  DWORD size = 0;
  if (::RegGetValueW(root, key, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Sizes in bytes. A REG_EXPAND_SZ value comes back expanded (as a REG_SZ),
  // which may take more room than the first answer said.
  std::wstring value;
  LSTATUS code = ERROR_MORE_DATA;
  while (code == ERROR_MORE_DATA) {
    value.resize(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    code = ::RegGetValueW(root, key, nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size);
  }
  if (code != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(std::wstring_view(value.c_str()).size());
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') {
    value = value.substr(1, value.size() - 2);
  }
  if (value.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::wstring> RegisteredProgram(std::wstring_view executable) {
  const std::wstring key = std::wstring(kAppPaths) + std::wstring(executable);
  for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (auto path = defaultValue(root, key.c_str())) {
      return path;
    }
  }
  return std::nullopt;
}

}  // namespace marram::desktop
