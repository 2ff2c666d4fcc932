#pragma once

// Pieces of HTTP header values. Pure functions.

#include <string_view>

namespace marram::api {

// `text` without leading and trailing blanks (spaces and tabs).
std::string_view TrimBlanks(std::string_view text);

// The media type of a Content-Type value, without its parameters and
// blanks: "application/json" for "application/json; charset=utf-8".
std::string_view MediaType(std::string_view contentType);

// Whether the Content-Type value names `type` (ignoring case), whatever
// its parameters.
bool IsMediaType(std::string_view contentType, std::string_view type);

}  // namespace marram::api
