/*
 * Formats durations, quoted strings and lists as text. FormatDuration picks the units and leaves
 * the fraction to AppendDecimal. Quote takes its input one UTF-8 step at a time and escapes what
 * Printable refuses, while FormatList puts brackets around what Join returns.
 */
#include "common/text_format.h"

#include <cstdint>

#include <fmt/format.h>

#include "common/utf8.h"

namespace marram {
namespace {

// Appends whole.frac with the fraction's trailing zeros (and a bare point)
// left out; `value` counts units of 10^-digits.
void AppendDecimal(std::string& out, std::uint64_t value, int digits) {
  std::uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) {
    scale *= 10;
  }
  out += std::to_string(value / scale);
  std::uint64_t frac = value % scale;
  if (frac == 0) {
    return;
  }
  // Padding keeps the fraction's leading zeros: 1050 with 3 digits gives "050", trimmed to "05",
  // so the result is 1.05. The fraction is not zero here, so a digit always remains.
  std::string fracText = fmt::format("{:0{}}", frac, digits);
  fracText.erase(fracText.find_last_not_of('0') + 1);
  out += '.';
  out += fracText;
}

bool Printable(char32_t cp) {
  // Refuses the ASCII control characters, DEL and the C1 controls; the line below adds the line
  // and paragraph separators and the byte order mark, which would not be visible.
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
    return false;
  }
  return cp != 0x2028 && cp != 0x2029 && cp != 0xFEFF;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  std::string out;
  std::int64_t signedCount = d.count();
  if (signedCount == 0) {
    return "0s";
  }
  if (signedCount < 0) {
    out += '-';
  }
  // Negates in unsigned arithmetic, because the magnitude of the smallest int64 does not fit the
  // signed type.
  const std::uint64_t ns =
      signedCount < 0 ? 0 - static_cast<std::uint64_t>(signedCount) : static_cast<std::uint64_t>(signedCount);
  constexpr std::uint64_t kSecond = 1'000'000'000;
  if (ns < 1'000) {
    AppendDecimal(out, ns, 0);
    return out + "ns";
  }
  if (ns < 1'000'000) {
    AppendDecimal(out, ns, 3);
    return out + "\u00b5s";
  }
  if (ns < kSecond) {
    AppendDecimal(out, ns, 6);
    return out + "ms";
  }
  const std::uint64_t totalSeconds = ns / kSecond;
  const std::uint64_t hours = totalSeconds / 3600;
  const std::uint64_t minutes = totalSeconds / 60 % 60;
  // Once there are hours, the minutes are written even when zero, so 3600 seconds give 1h0m0s.
  if (hours > 0) {
    out += fmt::format("{}h{}m", hours, minutes);
  } else if (minutes > 0) {
    out += fmt::format("{}m", minutes);
  }
  // Takes the seconds and their fraction as one number: 90.5 seconds leave 30'500'000'000 ns after
  // the whole minute, which gives 1m30.5s.
  AppendDecimal(out, ns % (60 * kSecond), 9);
  return out + "s";
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    const Utf8Step step = DecodeUtf8(text);
    if (!step.valid) {
      // Shows the byte's own value, so 0xff appears as \xff and stays distinguishable from other
      // invalid bytes.
      out += fmt::format("\\x{:02x}", static_cast<std::uint8_t>(text[0]));
    } else if (step.codePoint == '"' || step.codePoint == '\\') {
      out += '\\';
      out += static_cast<char>(step.codePoint);
    } else if (Printable(step.codePoint)) {
      out.append(text.substr(0, step.length));
    } else {
      switch (step.codePoint) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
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
        case '\v':
          out += "\\v";
          break;
        default:
          if (step.codePoint < 0x80) {
            out += fmt::format("\\x{:02x}", static_cast<std::uint32_t>(step.codePoint));
          } else if (step.codePoint < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(step.codePoint));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<std::uint32_t>(step.codePoint));
          }
      }
    }
    // Quote ends only because each step, valid or not, removes at least one byte.
    text.remove_prefix(step.length);
  }
  out += '"';
  return out;
}

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    out += items[i];
  }
  return out;
}

std::string FormatList(const std::vector<std::string>& items) {
  // Items are written unquoted: "a" and "b" give [a b], and an empty list gives [].
  return "[" + Join(items, " ") + "]";
}

}  // namespace marram
