/*
 * Turns statuses, messages and JSON text into responses and hands them to the exchange. The string
 * path runs through jsonResponse, which sets the content type and ends the body with a line feed.
 * The shared path splits that work: SharedJSON adds the line feed once, and the respondJSON
 * overload for it sends only a fresh head along with the same body.
 */
#include "api/respond.h"

#include <utility>

#include <boost/beast/http/field.hpp>

namespace marram::api {

namespace http = boost::beast::http;

namespace {

// std::visit picks the overload by the alternative the value holds, so true goes through Bool and
// is not written as a number.
struct AnswerValueWriter {
  JsonWriter& w;
  void operator()(bool v) const { w.Bool(v); }
  void operator()(std::int64_t v) const { w.Int(v); }
  void operator()(const std::string& v) const { w.String(v); }
  void operator()(const std::vector<std::int64_t>& v) const {
    w.BeginArray();
    for (const std::int64_t item : v) {
      w.Int(item);
    }
    w.EndArray();
  }
};

}  // namespace

void ToJson(JsonWriter& w, const Answer& answer) {
  w.BeginObject();
  for (const auto& [key, value] : answer) {
    w.Key(key);
    std::visit(AnswerValueWriter{w}, value);
  }
  w.EndObject();
}

namespace {

constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

}  // namespace

Response jsonResponse(HttpStatus status, std::string json) {
  // Beast holds the version as ten times the major number plus the minor, so 11 is HTTP/1.1.
  Response res{status, 11};
  res.set(http::field::content_type, kJsonContentType);
  json += '\n';
  res.body() = std::move(json);
  return res;
}

Response errorResponse(HttpStatus status, std::string_view message) {
  JsonWriter w;
  w.BeginObject().Key("error").String(message).EndObject();
  return jsonResponse(status, w.Take());
}

Response textResponse(HttpStatus status, std::string_view text) {
  Response res{status, 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = std::string(text) + "\n";
  return res;
}

void respondJSON(Exchange& ex, HttpStatus status, std::string json) {
  ex.Respond(jsonResponse(status, std::move(json)));
}

std::shared_ptr<const std::string> SharedJSON(std::string json) {
  json += '\n';
  return std::make_shared<const std::string>(std::move(json));
}

void respondJSON(Exchange& ex, HttpStatus status, const std::shared_ptr<const std::string>& body) {
  Response head{status, 11};
  head.set(http::field::content_type, kJsonContentType);
  // The body is passed on as it is, so its line feed must already be there from SharedJSON.
  ex.RespondShared(std::move(head), body);
}

void writeError(Exchange& ex, HttpStatus status, std::string_view message) {
  ex.Respond(errorResponse(status, message));
}

}  // namespace marram::api
