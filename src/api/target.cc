/*
 * Takes request targets apart and decodes their pieces. SplitTarget and the loop in QueryValue cut
 * the text while it is still escaped, and PercentDecode runs on the single pieces, so an escaped
 * "&" or "=" stays data. Bad input gives an empty optional, not an exception.
 */
#include "api/target.h"

#include <charconv>

#include "common/hex.h"

namespace marram::api {

Target SplitTarget(std::string_view target) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) {
    return {.Path = target, .Query = {}};
  }
  return {.Path = target.substr(0, mark), .Query = target.substr(mark + 1)};
}

std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plusIsSpace) {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else {
      // Both digits must lie inside the text: "%41" passes with i + 2 = 2 below the size 3, and
      // becomes 4 * 16 + 1 = 65, "A", while "%4" fails.
      if (i + 2 >= text.size()) {
        return std::nullopt;
      }
      const auto high = HexDigit(text[i + 1]);
      const auto low = HexDigit(text[i + 2]);
      if (!high || !low) {
        return std::nullopt;
      }
      out += static_cast<char>((*high << 4) | *low);
      i += 2;
    }
  }
  return out;
}

std::optional<std::string> QueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The query moves on before the pair is examined, so each `continue` below goes to the next
    // pair.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    const auto key = PercentDecode(pair.substr(0, eq), true);
    if (!key || *key != name) {
      continue;
    }
    auto value = PercentDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
    if (!value) {
      continue;
    }
    // An empty value ends the search: "id=&id=5" gives nothing, not "5".
    if (value->empty()) {
      return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

std::optional<std::int64_t> ParseDecimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // from_chars takes a minus but no plus, so the plus is removed by hand; without this test
    // "+-5" would then read as -5.
    if (text.starts_with('-')) {
      return std::nullopt;
    }
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses empty text, numbers beyond 64 bits and leftovers, as in "12a".
  if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace marram::api
