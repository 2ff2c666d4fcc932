/*
 * Looks up the generic category's message for an errno value and lower-cases its first letter
 * only.
 */
#include "serialio/os_error.h"

#include <cctype>
#include <system_error>

namespace marram::serialio {

std::string OsReason(int err) {
  std::string text = std::generic_category().message(err);
  if (!text.empty()) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

}  // namespace marram::serialio
