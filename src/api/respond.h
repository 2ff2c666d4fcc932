#pragma once

// The API's response conventions: JSON documents (house JSON rules, one line
// and a line feed) with "Content-Type: application/json; charset=utf-8",
// errors as {"error": message}, lists as arrays ("[]" when empty), and the
// small answer objects of the control endpoints with their keys in
// alphabetical order.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/exchange.h"
#include "common/error.h"
#include "common/json_writer.h"

namespace marram::api {

// A small answer object such as {"id": 3, "status": "added"}; its keys come
// out in alphabetical order whatever the order of insertion.
using AnswerValue = std::variant<bool, std::int64_t, std::string, std::vector<std::int64_t>>;
using Answer = std::map<std::string, AnswerValue, std::less<>>;

void ToJson(JsonWriter& w, const Answer& answer);

// A response of `status` carrying `json`, one JSON document.
Response jsonResponse(HttpStatus status, std::string json);
// A response of `status` carrying {"error": message}.
Response errorResponse(HttpStatus status, std::string_view message);
// A response of `status` carrying `text` and a line feed as plain text.
Response textResponse(HttpStatus status, std::string_view text);

// Answers `status` with `json`, one JSON document.
void respondJSON(Exchange& ex, HttpStatus status, std::string json);

// `json`, one JSON document, as a body to answer with again and again
// (see the overload below).
std::shared_ptr<const std::string> SharedJSON(std::string json);
// Answers `status` with a body made by SharedJSON, sent without copying it.
void respondJSON(Exchange& ex, HttpStatus status, const std::shared_ptr<const std::string>& body);

// Answers `status` with `value` written by its ToJson overload.
template <typename T>
void writeJSON(Exchange& ex, HttpStatus status, const T& value) {
  JsonWriter w;
  ToJson(w, value);
  respondJSON(ex, status, w.Take());
}

// Answers `status` with the records as one array.
template <typename T>
void writeJSON(Exchange& ex, HttpStatus status, const std::vector<T>& records) {
  JsonWriter w;
  w.BeginArray();
  for (const T& record : records) {
    ToJson(w, record);
  }
  w.EndArray();
  respondJSON(ex, status, w.Take());
}

// Answers `status` with {"error": message}.
void writeError(Exchange& ex, HttpStatus status, std::string_view message);

// Answers 200 with the value of `result`, or 500 with its error (a store
// error passed through).
template <typename T>
void writeResult(Exchange& ex, const Result<T>& result) {
  if (!result) {
    writeError(ex, HttpStatus::internal_server_error, result.error().Message());
    return;
  }
  writeJSON(ex, HttpStatus::ok, *result);
}

}  // namespace marram::api
