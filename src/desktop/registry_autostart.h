#pragma once

// Launch at login on Windows.

#include <string>
#include <utility>

#include "common/error.h"
#include "desktop/autostart.h"

namespace marram::desktop {

// The value "Marram" of the current user's Run key
// (HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run), whose
// programs Windows starts at every login. Launch at login is on exactly while
// the value exists; what it holds is not compared with anything. Enable
// stores the executable's path in double quotes and without arguments (a
// REG_SZ value), creating the key when needed: Windows splits an unquoted
// command at its first space, so "C:\Program Files\..." would first start
// "C:\Program.exe". Failures other than a missing
// value are errors naming the value and the system's reason. Thread-safe:
// each call is a single registry operation.
class RegistryAutostart final : public Autostart {
 public:
  RegistryAutostart();
  // The value "Marram" of `key`, a key under HKEY_CURRENT_USER (UTF-8).
  explicit RegistryAutostart(std::string key) : key_(std::move(key)) {}

  Result<bool> Enabled() override;
  Status Enable(const std::string& executable) override;
  Status Disable() override;

  const std::string& Key() const { return key_; }

 private:
  std::string key_;
};

}  // namespace marram::desktop
