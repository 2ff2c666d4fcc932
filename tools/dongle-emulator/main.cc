// marram-dongle-emulator: serves an emulated four-radio sniffer dongle on a
// pseudo-terminal until interrupted. Prints the port's path on the first
// line of standard output; point the host at it (or at --link).

#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigtimedwait and friends live here

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "common/error.h"
#include "common/log.h"
#include "dongle-emulator/emulator.h"

namespace {

using marram::Fail;
using marram::Result;
using marram::emulator::DongleEmulator;
using marram::emulator::Options;

constexpr std::string_view kUsage = R"(usage: marram-dongle-emulator [options]

  --link PATH              keep a symlink at PATH pointing to the port
  --radios N               number of radios, 1 to 4 (default 4)
  --status-every S         seconds between status reports (default 1)
  --frames-per-second N    captured frames per running radio (default 10)
  --deauth-every S         a deauthentication flood every S seconds
  --seed N                 seed of the pseudo-random parts (default 1)
misbehaviour:
  --silent-after S         stop writing after S seconds, port left open
  --unplug-after S         close the port after S seconds, as if unplugged
  --noise                  random bytes between frames
  --corrupt-every N        corrupt every Nth frame
  --no-ota-begin-ack       never confirm a firmware-update begin
  --stall-chunks-at OFFSET stop confirming firmware chunks from OFFSET on
  --drop-end-acks          never confirm a firmware-update end
)";

template <typename Int>
bool parseInto(std::string_view text, Int& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Decimal seconds ("2", "0.25") as milliseconds.
bool parseSecondsInto(std::string_view text, std::chrono::milliseconds& out) {
  double seconds = 0;
  if (!parseInto(text, seconds) || seconds < 0) {
    return false;
  }
  out = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
  return true;
}

struct Switch {
  std::string_view flag;
  void (*set)(Options& options);
};

constexpr std::array<Switch, 3> kSwitches{{
    {"--noise", [](Options& o) { o.Noise = true; }},
    {"--no-ota-begin-ack", [](Options& o) { o.Ota.AckBegin = false; }},
    {"--drop-end-acks", [](Options& o) { o.Ota.AckEnd = false; }},
}};

// An option with a value; set returns false when the value is unusable.
struct Setting {
  std::string_view flag;
  bool (*set)(Options& options, std::string_view value);
};

constexpr std::array<Setting, 10> kSettings{{
    {"--link",
     [](Options& o, std::string_view v) {
       o.Link = v;
       return !v.empty();
     }},
    {"--radios", [](Options& o, std::string_view v) { return parseInto(v, o.Radios); }},
    {"--frames-per-second",
     [](Options& o, std::string_view v) { return parseInto(v, o.FramesPerSecond) && o.FramesPerSecond >= 0; }},
    {"--corrupt-every",
     [](Options& o, std::string_view v) { return parseInto(v, o.CorruptEvery) && o.CorruptEvery >= 0; }},
    {"--seed", [](Options& o, std::string_view v) { return parseInto(v, o.Seed); }},
    {"--stall-chunks-at", [](Options& o, std::string_view v) { return parseInto(v, o.Ota.StallChunksAt.emplace()); }},
    {"--status-every",
     [](Options& o, std::string_view v) { return parseSecondsInto(v, o.StatusEvery) && o.StatusEvery.count() > 0; }},
    {"--deauth-every",
     [](Options& o, std::string_view v) {
       return parseSecondsInto(v, o.DeauthEvery.emplace()) && o.DeauthEvery->count() > 0;
     }},
    {"--silent-after", [](Options& o, std::string_view v) { return parseSecondsInto(v, o.SilentAfter.emplace()); }},
    {"--unplug-after", [](Options& o, std::string_view v) { return parseSecondsInto(v, o.UnplugAfter.emplace()); }},
}};

Result<Options> parseArgs(std::span<char*> args) {
  Options options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (const auto* sw = std::ranges::find(kSwitches, flag, &Switch::flag); sw != kSwitches.end()) {
      sw->set(options);
      continue;
    }
    const auto* setting = std::ranges::find(kSettings, flag, &Setting::flag);
    if (setting == kSettings.end()) {
      return Fail("unknown option: " + std::string(flag));
    }
    if (i + 1 >= args.size()) {
      return Fail("missing value for " + std::string(flag));
    }
    const std::string_view value = args[++i];
    if (!setting->set(options, value)) {
      return Fail("bad value for " + std::string(flag) + ": " + std::string(value));
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  const Result<Options> options = parseArgs(args);
  if (!options) {
    std::cerr << options.error().Message() << "\n\n" << kUsage;
    return 2;
  }

  // Signals are taken synchronously below; blocked before any thread starts
  // so that every thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  DongleEmulator emulator(*options);
  if (const marram::Status started = emulator.Start(); !started) {
    marram::log::Line(started.error().Message());
    return 1;
  }
  std::cout << emulator.Path() << std::endl;
  marram::log::Printf("emulator: {} radio(s) on {}{}", options->Radios, emulator.Path(),
                      options->Link.empty() ? "" : " (link " + options->Link.string() + ")");

  const timespec every{0, 200'000'000};
  while (!emulator.Unplugged()) {
    if (sigtimedwait(&signals, nullptr, &every) > 0) {
      break;
    }
  }
  emulator.Stop();
  return 0;
}
