#pragma once

// Programs as their installers register them for the shell, under
// Software\Microsoft\Windows\CurrentVersion\App Paths.

#include <optional>
#include <string>
#include <string_view>

namespace marram::desktop {

// The full path registered for `executable` (such as "Wireshark.exe"): the
// user's own registration first, then the machine's, as the shell looks.
// Nothing when neither holds a non-empty path.
std::optional<std::wstring> RegisteredProgram(std::wstring_view executable);

}  // namespace marram::desktop
