/*
 * Decides whether a JSON answer goes out compressed, and compresses it. EncodeJsonAnswer checks
 * the content type and size, asks AcceptsGzip about the client's header and calls Gzip. An empty
 * optional tells the caller to send the body as it is, though the head may have gained a Vary
 * field by then.
 */
#include "api/gzip.h"

#include "api/header_values.h"

#include <zlib.h>

#include <charconv>
#include <limits>
#include <optional>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>

namespace marram::api {

namespace {

// zlib's window bits for a gzip wrapper rather than a zlib one.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
constexpr std::string_view kJsonType = "application/json";

// The quality of one coding entry such as "gzip;q=0.5": 1 without a "q"
// parameter, nothing when the parameter does not parse.
std::optional<double> quality(std::string_view parameters) {
  while (!parameters.empty()) {
    const std::size_t semicolon = parameters.find(';');
    const std::string_view parameter = TrimBlanks(parameters.substr(0, semicolon));
    parameters = semicolon == std::string_view::npos ? std::string_view{} : parameters.substr(semicolon + 1);
    const std::size_t eq = parameter.find('=');
    if (eq == std::string_view::npos || !boost::beast::iequals(TrimBlanks(parameter.substr(0, eq)), "q")) {
      continue;
    }
    const std::string_view value = TrimBlanks(parameter.substr(eq + 1));
    double q = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), q);
    // The whole value must parse: "0.5x" stops early and gives nothing, which AcceptsGzip counts
    // as 0.
    if (ec != std::errc{} || end != value.data() + value.size()) {
      return std::nullopt;
    }
    return q;
  }
  return 1.0;
}

}  // namespace

bool AcceptsGzip(std::string_view acceptEncoding) {
  // Kept apart so that a named entry beats the wildcard wherever it stands: "gzip;q=0, *" refuses
  // gzip, while "*;q=0.5" alone accepts it. If an entry is repeated, the last one counts.
  std::optional<double> gzip;
  std::optional<double> any;
  while (!acceptEncoding.empty()) {
    const std::size_t comma = acceptEncoding.find(',');
    const std::string_view entry = acceptEncoding.substr(0, comma);
    acceptEncoding = comma == std::string_view::npos ? std::string_view{} : acceptEncoding.substr(comma + 1);
    const std::size_t semicolon = entry.find(';');
    const std::string_view coding = TrimBlanks(entry.substr(0, semicolon));
    const auto q = quality(semicolon == std::string_view::npos ? std::string_view{} : entry.substr(semicolon + 1));
    if (boost::beast::iequals(coding, "gzip") || boost::beast::iequals(coding, "x-gzip")) {
      gzip = q.value_or(0);
    } else if (coding == "*") {
      any = q.value_or(0);
    }
  }
  return gzip.value_or(any.value_or(0)) > 0;
}

std::optional<std::string> Gzip(std::string_view data) {
  // zlib counts buffer space in uInt, which may be narrower than size_t. Half the range leaves
  // room for the output bound, which can exceed the input size and must fit avail_out too.
  if (data.size() > std::numeric_limits<uInt>::max() / 2) {
    return std::nullopt;
  }
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  // zlib's input pointer is not const by default, but deflate only reads through it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The output has room for the bound, so one call finishes the stream.
  const int result = deflate(&z, Z_FINISH);
  // Cuts the buffer from the bound to the bytes produced. The result is judged only after
  // deflateEnd, so zlib's state is freed on failure too.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> EncodeJsonAnswer(const RequestHeader& request, Response::header_type& head,
                                            std::string_view body) {
  namespace http = boost::beast::http;
  // An answer that already has a Content-Encoding is left untouched, as compressing it again would
  // make that field wrong.
  if (!IsMediaType(head[http::field::content_type], kJsonType) || head.count(http::field::content_encoding) > 0) {
    return std::nullopt;
  }
  // Set before the size and client checks, so the uncompressed answer carries it too and a cache
  // keeps the two forms apart.
  head.set(http::field::vary, "Accept-Encoding");
  if (body.size() < kGzipMinimum || !AcceptsGzip(request[http::field::accept_encoding])) {
    return std::nullopt;
  }
  auto compressed = Gzip(body);
  // If compression fails the field stays unset, since the plain body is what goes out.
  if (compressed) {
    head.set(http::field::content_encoding, "gzip");
  }
  return compressed;
}

}  // namespace marram::api
