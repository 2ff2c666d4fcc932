/*
 * Turns one text line into one call on the emulator. The line is split into words, the first word
 * and the word count pick the command, and every argument is checked before the emulator is
 * called, so a rejected line has no effect.
 */
#include "dongle-emulator/line_commands.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/bytes.h"
#include "common/hex.h"

namespace marram::emulator {
namespace {

// The words are views into the line and must not outlive its buffer. Carriage return counts as a
// blank, so lines ending in CRLF work.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t\r", i);
    if (start == std::string_view::npos) {
      break;
    }
    // The last word has no blank after it: in "deauth 1" the search from 7 finds nothing and the
    // end becomes 8, the line's size.
    const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
    out.push_back(line.substr(start, end - start));
    i = end;
  }
  return out;
}

template <typename Int>
std::optional<Int> parseInt(std::string_view text) {
  Int value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first unsuitable character, so "12x" yields 12 without an error; the end
  // check rejects it.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

Result<std::uint8_t> parseRadio(std::string_view text, int radios) {
  const std::optional<int> radio = parseInt<int>(text);
  // Checked as an int before narrowing, since 256 would otherwise become radio 0.
  if (!radio || *radio < 0 || *radio >= radios) {
    return Fail("no radio " + std::string(text));
  }
  return static_cast<std::uint8_t>(*radio);
}

}  // namespace

Status RunLineCommand(DongleEmulator& emulator, int radios, std::string_view line) {
  const std::vector<std::string_view> args = words(line);
  if (args.empty()) {
    return {};
  }
  const std::string_view verb = args[0];
  if (verb == "frame" && args.size() == 4) {
    const Result<std::uint8_t> radio = parseRadio(args[1], radios);
    if (!radio) {
      return std::unexpected(radio.error());
    }
    const std::optional<int> rssi = parseInt<int>(args[2]);
    if (!rssi || *rssi < -128 || *rssi > 127) {
      return Fail("bad rssi " + std::string(args[2]));
    }
    const std::optional<Bytes> mpdu = ParseHex(args[3]);
    if (!mpdu || mpdu->empty()) {
      return Fail("bad frame bytes");
    }
    emulator.EmitCapturedFrame(*radio, *mpdu, static_cast<std::int8_t>(*rssi));
    return {};
  }
  if (verb == "deauth" && args.size() == 2) {
    const Result<std::uint8_t> radio = parseRadio(args[1], radios);
    if (!radio) {
      return std::unexpected(radio.error());
    }
    emulator.EmitDeauthBurst(*radio);
    return {};
  }
  return Fail("unknown command: " + std::string(line));
}

}  // namespace marram::emulator
