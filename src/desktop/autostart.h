#pragma once

// Launch at login.

#include <filesystem>
#include <memory>
#include <string>

#include "common/error.h"

namespace marram::desktop {

class Autostart {
 public:
  virtual ~Autostart() = default;
  // Whether the program is registered to start at login.
  virtual Result<bool> Enabled() = 0;
  // Registers `executable` (a full path, started without arguments).
  virtual Status Enable(const std::string& executable) = 0;
  // Unregisters; succeeds when nothing was registered.
  virtual Status Disable() = 0;
};

// The platform's launch at login for the current user: XdgAutostart on
// Linux, RegistryAutostart (registry_autostart.h) on Windows.
std::unique_ptr<Autostart> UserAutostart();

// The XDG autostart entry "marram.desktop" in the autostart folder of the
// user's configuration directory. Launch at login is on exactly when the
// entry exists; its content is not compared with anything. Enable creates
// the folder when needed and replaces the entry atomically. Not thread-safe
// against itself; the shell calls it from the window's thread only.
class XdgAutostart final : public Autostart {
 public:
  // The entry under $XDG_CONFIG_HOME (when set to an absolute path), else
  // under the home directory's ".config".
  XdgAutostart();
  explicit XdgAutostart(std::filesystem::path entry) : entry_(std::move(entry)) {}

  Result<bool> Enabled() override;
  Status Enable(const std::string& executable) override;
  Status Disable() override;

  const std::filesystem::path& Entry() const { return entry_; }

 private:
  std::filesystem::path entry_;  // empty when no configuration directory is known
};

// The desktop-entry text that starts `executable` without arguments; the
// path is quoted and escaped when it holds characters that the Exec key
// reserves. Fails for a path holding a control character.
Result<std::string> desktopEntry(const std::string& executable);

}  // namespace marram::desktop
