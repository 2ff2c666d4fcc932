#pragma once

// Texts between Windows and the rest of the program. Thread-safe.

#include <string>
#include <string_view>

namespace marram {

// The text of a Windows error code in the house's lower-case form, without
// the system's final period and line break: Win32Reason(ERROR_FILE_NOT_FOUND)
// is "the system cannot find the file specified".
std::string Win32Reason(unsigned long code);

// UTF-8 to UTF-16 and back.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

}  // namespace marram
