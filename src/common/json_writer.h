#pragma once

// A streaming JSON writer for what the host sends out: compact one-line
// documents with keys in the order written, "<", ">" and "&" escaped as
// \u003c, \u003e and \u0026, invalid UTF-8 replaced by \ufffd (text from the
// air may hold any bytes), numbers in their shortest round-trip form (floats
// in plain notation from 1e-6 up to 1e21, exponent notation outside), byte
// strings as padded standard base64.
//
// Commas are placed automatically. A writer is used by one thread at a time;
// Clear makes it reusable without giving back its buffer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace marram {

class JsonWriter {
 public:
  JsonWriter() = default;
  // A writer whose buffer starts with room for `expectedSize` bytes.
  explicit JsonWriter(std::size_t expectedSize) { out_.reserve(expectedSize); }

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();

  // The key of the next member of the current object.
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view value);
  JsonWriter& Int(std::int64_t value);
  JsonWriter& Uint(std::uint64_t value);
  JsonWriter& Double(double value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  JsonWriter& Base64(ByteView bytes);
  // A value that is already JSON text, written as it stands.
  JsonWriter& RawValue(std::string_view json);

  const std::string& Text() const { return out_; }
  std::string Take();
  void Clear();

 private:
  void BeforeValue();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  // Whether each open object or array has a member yet, one bit per level
  // with the innermost in the lowest bit, so that nesting allocates nothing;
  // beyond 64 levels the outer levels' bits move to `deeper_`.
  std::uint64_t hasMember_ = 0;
  std::size_t depth_ = 0;
  std::vector<bool> deeper_;
  bool afterKey_ = false;
};

// Appends `value` as a JSON string literal (with quotes) to `out`.
void AppendJsonString(std::string& out, std::string_view value);

// Appends the shortest round-trip text of `value`; null for NaN and infinities.
void AppendJsonDouble(std::string& out, double value);

// Standard base64 with padding, appended to `out` or returned.
void AppendBase64(std::string& out, ByteView bytes);
std::string Base64Encode(ByteView bytes);

}  // namespace marram
