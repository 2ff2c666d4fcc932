#pragma once

// Request bodies: one JSON object whose members are read into the fields of
// a request record. Keys match ignoring ASCII case ("Radio_ID" is
// "radio_id"; of several matching members the last wins), members the record
// lacks are ignored, and a member that is absent or null leaves its field
// as it was. A value that does not fit its field (300 or -1 for an unsigned
// 8-bit field, 1.5 for an integer, a string for a number) makes the body
// invalid.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/error_texts.h"
#include "api/exchange.h"
#include "api/respond.h"

namespace marram::api {

// The largest JSON request body read.
inline constexpr std::size_t kMaxJsonBody = 1 << 20;

class JsonBody {
 public:
  // The text parsed as one JSON object; nothing when it is anything else.
  static std::optional<JsonBody> Parse(std::string_view text);

  // Each reads the member `key` into `out`; false when its value does not
  // fit.
  bool Read(std::string_view key, std::string& out) const;
  bool Read(std::string_view key, std::uint8_t& out) const;
  bool Read(std::string_view key, std::int64_t& out) const;
  bool Read(std::string_view key, std::optional<std::int64_t>& out) const;
  bool Read(std::string_view key, std::vector<std::uint8_t>& out) const;

 private:
  explicit JsonBody(nlohmann::ordered_json doc) : doc_(std::move(doc)) {}
  // The last member matching `key`; null when there is none or it is null.
  const nlohmann::ordered_json* find(std::string_view key) const;

  nlohmann::ordered_json doc_;
};

// Reads the request's body (at most kMaxJsonBody bytes) as one JSON object
// and hands it to `decode`, which reads the record's fields and returns
// whether all fitted. False, with the request answered, when anything
// failed: 413 kBodyTooLarge for a longer body, else 400 "invalid or missing
// JSON body".
template <typename Decode>
bool decodeJSON(Exchange& ex, Decode&& decode) {
  const auto text = ex.ReadBody(kMaxJsonBody);
  if (!text && text.error().Message() == kBodyTooLarge) {
    writeError(ex, HttpStatus::payload_too_large, kBodyTooLarge);
    return false;
  }
  const auto body = text ? JsonBody::Parse(*text) : std::nullopt;
  if (!body || !decode(*body)) {
    writeError(ex, HttpStatus::bad_request, kInvalidBody);
    return false;
  }
  return true;
}

}  // namespace marram::api
