#include "common/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "common/utf8.h"

namespace marram {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, char32_t cp) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += kHex[(cp >> shift) & 0xF];
  }
}

}  // namespace

namespace {

// Characters written as they are: printable ASCII but for the quote, the
// backslash and the HTML-sensitive <, > and &. A table, since every key and
// text of every pushed event is scanned through it.
constexpr std::array<bool, 256> kPlainASCII = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) {
    plain.at(c) = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
  return plain;
}();

bool plainASCII(unsigned char c) {
  return kPlainASCII[c];  // NOLINT(cppcoreguidelines-pro-bounds-constant-array-index): an unsigned char indexes 256
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view value) {
  out += '"';
  std::size_t i = 0;
  while (i < value.size()) {
    // Runs of plain characters, the common case, go in one append.
    std::size_t plain = i;
    while (plain < value.size() && plainASCII(static_cast<unsigned char>(value[plain]))) {
      ++plain;
    }
    out.append(value.substr(i, plain - i));
    i = plain;
    if (i == value.size()) {
      break;
    }
    const auto c = static_cast<unsigned char>(value[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:  // <, >, & and control characters
          AppendUnicodeEscape(out, c);
      }
      ++i;
      continue;
    }
    // A byte of 0x80 or above starts a multi-byte sequence or is invalid, so decoding is needed
    // only from here on.
    const Utf8Step step = DecodeUtf8(value.substr(i));
    if (!step.valid) {
      out += "\\ufffd";
    } else if (step.codePoint == 0x2028 || step.codePoint == 0x2029) {
      // Valid JSON, but not valid inside JavaScript string literals.
      AppendUnicodeEscape(out, step.codePoint);
    } else {
      out.append(value.substr(i, step.length));
    }
    // The loop needs a length of at least 1 here, for invalid input too, or it would never move
    // on.
    i += step.length;
  }
  out += '"';
}

void AppendJsonDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  const double magnitude = std::fabs(value);
  // Zero is excluded because its magnitude is below 1e-6 and it would otherwise print as 0e+00.
  // Testing the magnitude treats negative values the same way.
  const bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  char buf[64];
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  if (exponent) {
    // 1e-07 -> 1e-7, as JavaScript and Go print it.
    const std::size_t n = text.size();
    // to_chars writes at least two exponent digits. Only a negative exponent can have a leading
    // zero here, since positive ones start at 21: 1e-07 keeps "1e-" and gains "7", while 1.5e-10
    // and 1e+21 fall through unchanged.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      out.append(text.substr(0, n - 2));
      out += text[n - 1];
      return;
    }
  }
  out.append(text);
}

void AppendBase64(std::string& out, ByteView bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t start = out.size();
  // Reserves four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  // The string is not resized again, so the raw pointer taken next stays valid.
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* p = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Packs three bytes into 24 bits, which are then cut into four 6-bit alphabet indexes.
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    *p++ = kAlphabet[(v >> 18) & 63];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = kAlphabet[(v >> 6) & 63];
    *p++ = kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left over gives two characters and "==", two bytes give three characters and "="; the
  // missing low bits count as zero. The single byte 0x4d becomes "TQ==".
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) {
      v |= std::uint32_t{bytes[i + 1]} << 8;
    }
    *p++ = kAlphabet[(v >> 18) & 63];
    *p++ = kAlphabet[(v >> 12) & 63];
    *p++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *p = '=';
  }
}

std::string Base64Encode(ByteView bytes) {
  std::string out;
  AppendBase64(out, bytes);
  return out;
}

namespace {

constexpr std::size_t kLevelsHeld = 64;
constexpr unsigned kOutermostHeld = kLevelsHeld - 1;

}  // namespace

void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (depth_ > 0) {
    if ((hasMember_ & 1U) != 0) {
      out_ += ',';
    }
    hasMember_ |= 1U;
  }
}

void JsonWriter::open(char bracket) {
  BeforeValue();
  out_ += bracket;
  if (depth_ >= kLevelsHeld) {
    deeper_.push_back((hasMember_ >> kOutermostHeld) != 0);
  }
  hasMember_ <<= 1U;
  ++depth_;
}

void JsonWriter::close(char bracket) {
  out_ += bracket;
  hasMember_ >>= 1U;
  --depth_;
  if (depth_ >= kLevelsHeld) {
    hasMember_ |= static_cast<std::uint64_t>(deeper_.back()) << kOutermostHeld;
    deeper_.pop_back();
  }
}

JsonWriter& JsonWriter::BeginObject() {
  open('{');
  return *this;
}

JsonWriter& JsonWriter::EndObject() {
  close('}');
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  open('[');
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendJsonString(out_, key);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  AppendJsonString(out_, value);
  return *this;
}

JsonWriter& JsonWriter::Int(std::int64_t value) {
  BeforeValue();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, end);
  return *this;
}

JsonWriter& JsonWriter::Uint(std::uint64_t value) {
  BeforeValue();
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, end);
  return *this;
}

JsonWriter& JsonWriter::Double(double value) {
  BeforeValue();
  AppendJsonDouble(out_, value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::Base64(ByteView bytes) {
  BeforeValue();
  out_ += '"';
  AppendBase64(out_, bytes);
  out_ += '"';
  return *this;
}

// Only the comma is handled; the caller must pass one complete JSON value, as the text is not
// checked.
JsonWriter& JsonWriter::RawValue(std::string_view json) {
  BeforeValue();
  out_.append(json);
  return *this;
}

std::string JsonWriter::Take() {
  std::string text = std::move(out_);
  // A moved-from string has unspecified content, so the text is cleared along with the nesting
  // state before the writer is used again.
  Clear();
  return text;
}

void JsonWriter::Clear() {
  out_.clear();
  hasMember_ = 0;
  depth_ = 0;
  deeper_.clear();
  afterKey_ = false;
}

}  // namespace marram
