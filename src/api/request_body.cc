/*
 * Turns JSON text into an object and converts its members to typed fields. Each Read looks its
 * member up through find, whose null result counts as success and leaves the field untouched, so
 * defaults set beforehand survive. Numbers then pass through integerOf, and bytes through byteOf
 * on top of it, which refuse a value rather than wrap or round it.
 */
#include "api/request_body.h"

#include <limits>

#include <boost/beast/core/string.hpp>

namespace marram::api {

using nlohmann::ordered_json;

namespace {

std::optional<std::int64_t> integerOf(const ordered_json& value) {
  // Unsigned is tested first because is_number_integer also holds for unsigned values:
  // 9223372036854775807 passes, while 9223372036854775808 is refused here instead of turning
  // negative. A float, even 1.0, matches neither test.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  return std::nullopt;
}

std::optional<std::uint8_t> byteOf(const ordered_json& value) {
  const auto v = integerOf(value);
  if (!v || *v < 0 || *v > std::numeric_limits<std::uint8_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(*v);
}

}  // namespace

std::optional<JsonBody> JsonBody::Parse(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value, tested below.
  ordered_json doc = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) {
    return std::nullopt;
  }
  return JsonBody(std::move(doc));
}

const ordered_json* JsonBody::find(std::string_view key) const {
  const ordered_json* found = nullptr;
  for (const auto& [name, value] : doc_.items()) {
    if (boost::beast::iequals(name, key)) {
      found = &value;
    }
  }
  // Null is tested only after the last match is known, so {"id":5,"ID":null} counts as absent and
  // the 5 is not used.
  return found != nullptr && found->is_null() ? nullptr : found;
}

bool JsonBody::Read(std::string_view key, std::string& out) const {
  const ordered_json* value = find(key);
  if (value == nullptr) {
    return true;
  }
  if (!value->is_string()) {
    return false;
  }
  out = value->get<std::string>();
  return true;
}

bool JsonBody::Read(std::string_view key, std::uint8_t& out) const {
  const ordered_json* value = find(key);
  if (value == nullptr) {
    return true;
  }
  const auto v = byteOf(*value);
  if (v) {
    out = *v;
  }
  return v.has_value();
}

bool JsonBody::Read(std::string_view key, std::int64_t& out) const {
  const ordered_json* value = find(key);
  if (value == nullptr) {
    return true;
  }
  const auto v = integerOf(*value);
  if (v) {
    out = *v;
  }
  return v.has_value();
}

bool JsonBody::Read(std::string_view key, std::optional<std::int64_t>& out) const {
  const ordered_json* value = find(key);
  if (value == nullptr) {
    return true;
  }
  // A value that does not fit empties `out`, whereas the other overloads leave theirs unchanged on
  // failure.
  out = integerOf(*value);
  return out.has_value();
}

bool JsonBody::Read(std::string_view key, std::vector<std::uint8_t>& out) const {
  const ordered_json* value = find(key);
  if (value == nullptr) {
    return true;
  }
  if (!value->is_array()) {
    return false;
  }
  // Items are gathered aside so that [1,2,256] fails without a partial result in `out`; []
  // succeeds and empties it.
  std::vector<std::uint8_t> items;
  items.reserve(value->size());
  for (const ordered_json& item : *value) {
    const auto v = byteOf(item);
    if (!v) {
      return false;
    }
    items.push_back(*v);
  }
  out = std::move(items);
  return true;
}

}  // namespace marram::api
