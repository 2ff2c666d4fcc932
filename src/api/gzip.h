#pragma once

// The gzip content coding of responses: whether a request accepts it, and
// compressing a body. Pure functions, thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "api/exchange.h"

namespace marram::api {

// Bodies smaller than this are sent as they are: compressing them saves
// less than the coding costs.
inline constexpr std::size_t kGzipMinimum = 1024;

// Whether an "Accept-Encoding" value admits gzip: "gzip" (or "x-gzip", or
// "*" when gzip is not named) with a quality above zero. Names and
// parameters ignore case.
bool AcceptsGzip(std::string_view acceptEncoding);

// `data` as one gzip member; nothing when zlib fails (out of memory).
std::optional<std::string> Gzip(std::string_view data);

// The coding of a JSON answer to `request`: a response whose Content-Type
// is JSON and that names no coding yet gets "Vary: Accept-Encoding", and
// when its `body` is at least kGzipMinimum bytes and the request accepts
// gzip, "Content-Encoding: gzip" and the compressed body is returned.
// Nothing for a body to send as it is.
std::optional<std::string> EncodeJsonAnswer(const RequestHeader& request, Response::header_type& head,
                                            std::string_view body);

}  // namespace marram::api
