/*
 * Judges a request head by its Host, Transfer-Encoding and Content-Length fields and returns the
 * reason of the first check that fails.
 */
#include "api/request_framing.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>

#include "api/header_values.h"

namespace marram::api {

namespace http = boost::beast::http;

std::optional<std::string_view> FramingError(const RequestHeader& header) {
  if (header.count(http::field::host) > 1) {
    return "more than one Host header";
  }
  const auto codings = header.equal_range(http::field::transfer_encoding);
  if (codings.first == codings.second) {
    return std::nullopt;
  }
  if (header.count(http::field::content_length) > 0) {
    return "Transfer-Encoding together with Content-Length";
  }
  // A second Transfer-Encoding field is refused whatever it holds, and the one field must be
  // "chunked" as a whole, in either case, so "gzip, chunked" fails.
  if (std::next(codings.first) != codings.second ||
      !boost::beast::iequals(TrimBlanks(codings.first->value()), "chunked")) {
    return "unsupported transfer coding";
  }
  return std::nullopt;
}

}  // namespace marram::api
