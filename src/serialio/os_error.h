#pragma once

// The operating system's reason for a failed call, in the house's lower-case
// form: OsReason(ENOENT) is "no such file or directory". Thread-safe.

#include <string>

namespace marram::serialio {

std::string OsReason(int err);

}  // namespace marram::serialio
