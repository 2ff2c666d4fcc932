#pragma once

// Pieces of HTTP header values. Pure functions.

#include <string_view>

namespace marram::api {

// `text` without leading and trailing blanks (spaces and tabs).
std::string_view TrimBlanks(std::string_view text);

}  // namespace marram::api
