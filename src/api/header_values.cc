/*
 * Cuts blanks and parameters off header values as views into the caller's text, so a result lives
 * only as long as its argument.
 */
#include "api/header_values.h"

#include <boost/beast/core/string.hpp>

namespace marram::api {

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view MediaType(std::string_view contentType) {
  // Without a semicolon, find gives npos and substr keeps the whole value.
  return TrimBlanks(contentType.substr(0, contentType.find(';')));
}

bool IsMediaType(std::string_view contentType, std::string_view type) {
  return boost::beast::iequals(MediaType(contentType), type);
}

}  // namespace marram::api
