/*
 * Admits or refuses a state-changing API request by the type and size of its body.
 * AdmitStateChange does not test the path prefix or method class itself, so it relies on
 * IsStateChange having held for the request. The type is judged from the header alone, before the
 * body is read into memory.
 */
#include "api/request_admission.h"

#include <cstddef>
#include <string_view>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "api/header_values.h"
#include "api/ota.h"
#include "api/request_body.h"
#include "api/respond.h"
#include "api/target.h"

namespace marram::api {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kApiPrefix = "/api/";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kOctetStream = "application/octet-stream";

bool isFirmwareUpload(const RequestHeader& header) {
  return header.method() == http::verb::post && SplitTarget(header.target()).Path == "/api/ota";
}

}  // namespace

bool IsStateChange(const RequestHeader& header) {
  const bool readOnly = header.method() == http::verb::get || header.method() == http::verb::head;
  return !readOnly && SplitTarget(header.target()).Path.starts_with(kApiPrefix);
}

bool AdmitStateChange(Exchange& exchange) {
  // Without a body there is no type to check, so a bare POST with no Content-Type passes.
  if (!exchange.AnnouncesBody()) {
    return true;
  }
  const RequestHeader& header = exchange.Header();
  const bool firmware = isFirmwareUpload(header);
  const std::string_view type = firmware ? kOctetStream : kJson;
  if (!IsMediaType(header[http::field::content_type], type)) {
    writeError(exchange, HttpStatus::unsupported_media_type, "request body must be sent as " + std::string(type));
    return false;
  }
  const auto body = exchange.ReadBody(firmware ? kMaxFirmwareImage : kMaxJsonBody);
  if (!body) {
    // The message text is what tells an oversized body (413) from any other read failure (400).
    const bool tooLarge = body.error().Message() == kBodyTooLarge;
    writeError(exchange, tooLarge ? HttpStatus::payload_too_large : HttpStatus::bad_request, body.error().Message());
    return false;
  }
  return true;
}

}  // namespace marram::api
