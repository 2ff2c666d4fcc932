// marram-dongle-emulator: serves an emulated four-radio sniffer dongle on a
// pseudo-terminal until interrupted. Prints the port's path on the first
// line of standard output; point the host at it (or at --link). With
// --mix it prints, once the count is reached (or when interrupted), how
// many frames of the mix it sent.

#include <poll.h>
#include <pthread.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigtimedwait and friends live here
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common/error.h"
#include "common/log.h"
#include "dongle-emulator/emulator.h"
#include "dongle-emulator/line_commands.h"

namespace {

using marram::Fail;
using marram::Result;
using marram::emulator::DongleEmulator;
using marram::emulator::MixPlan;
using marram::emulator::MixTotals;
using marram::emulator::Options;
using marram::emulator::RunLineCommand;

constexpr std::string_view kUsage = R"(usage: marram-dongle-emulator [options]

  --link PATH              keep a symlink at PATH pointing to the port
  --radios N               number of radios, 1 to 4 (default 4)
  --status-every S         seconds between status reports (default 1)
  --frames-per-second N    captured frames per running radio (default 10)
  --mix                    capture the office mix instead (for load): 300 access
                           points, a few hundred stations, data, control, probes,
                           deauthentication floods and cross-radio duplicates,
                           sent only while radios run, the running radios' share
  --rate N|max             frames per second of the whole mix (default 10000);
                           max: as fast as the port takes them
  --count N                stop the mix after N frames and print
                           "sent S frames in T s, dropped D"
  --deauth-every S         a deauthentication flood every S seconds
  --seed N                 seed of the pseudo-random parts (default 1)
  --commands               take line commands on standard input:
                             frame RADIO RSSI HEX   a captured frame (the MPDU in hex)
                             deauth RADIO           a deauthentication burst
misbehaviour:
  --silent-after S         stop writing after S seconds, port left open
  --unplug-after S         close the port after S seconds, as if unplugged
  --noise                  random bytes between frames
  --corrupt-every N        corrupt every Nth frame
  --no-ota-begin-ack       never confirm a firmware-update begin
  --stall-chunks-at OFFSET stop confirming firmware chunks from OFFSET on
  --drop-end-acks          never confirm a firmware-update end
)";

// The whole text must be a number: "12x" is refused although out already holds 12, so callers must
// discard out on failure.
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
  // Truncates to whole milliseconds: "0.25" gives 250, "0.0004" gives 0. Settings that need a
  // positive interval therefore check the converted value.
  out = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
  return true;
}

// Frames per second for the whole mix, applied after parsing when no rate option was given.
constexpr double kDefaultMixRate = 10000;

// The emulator's options and what only this program does with them.
struct Invocation {
  Options emulator;
  bool lineCommands = false;
  // Kept apart from the plan until all arguments are read, so --rate and --count may come before
  // or after --mix.
  bool mix = false;
  MixPlan plan;
  // Every option given, to check the ones that go together.
  std::set<std::string_view> given;
};

// An option without a value. A plain function pointer is enough because the lambdas capture
// nothing, and it lets the table be constexpr.
struct Switch {
  std::string_view flag;
  void (*set)(Invocation& invocation);
};

// The array size must equal the number of entries: a spare slot would have an empty flag and a
// null function, and an empty argument would match it.
constexpr std::array<Switch, 5> kSwitches{{
    {"--noise", [](Invocation& o) { o.emulator.Noise = true; }},
    {"--no-ota-begin-ack", [](Invocation& o) { o.emulator.Ota.AckBegin = false; }},
    {"--drop-end-acks", [](Invocation& o) { o.emulator.Ota.AckEnd = false; }},
    {"--commands", [](Invocation& o) { o.lineCommands = true; }},
    {"--mix", [](Invocation& o) { o.mix = true; }},
}};

// An option with a value; set returns false when the value is unusable.
struct Setting {
  std::string_view flag;
  bool (*set)(Invocation& invocation, std::string_view value);
};

constexpr std::array<Setting, 12> kSettings{{
    {"--link",
     [](Invocation& o, std::string_view v) {
       o.emulator.Link = v;
       // An empty path means no link in the options, so giving one explicitly is refused.
       return !v.empty();
     }},
    {"--radios", [](Invocation& o, std::string_view v) { return parseInto(v, o.emulator.Radios); }},
    {"--frames-per-second",
     [](Invocation& o, std::string_view v) {
       return parseInto(v, o.emulator.FramesPerSecond) && o.emulator.FramesPerSecond >= 0;
     }},
    {"--corrupt-every",
     [](Invocation& o, std::string_view v) {
       return parseInto(v, o.emulator.CorruptEvery) && o.emulator.CorruptEvery >= 0;
     }},
    {"--seed", [](Invocation& o, std::string_view v) { return parseInto(v, o.emulator.Seed); }},
    {"--stall-chunks-at",
     [](Invocation& o, std::string_view v) { return parseInto(v, o.emulator.Ota.StallChunksAt.emplace()); }},
    {"--status-every",
     [](Invocation& o, std::string_view v) {
       // Catches values such as "0.0004", which pass as seconds but become 0 ms.
       return parseSecondsInto(v, o.emulator.StatusEvery) && o.emulator.StatusEvery.count() > 0;
     }},
    {"--deauth-every",
     [](Invocation& o, std::string_view v) {
       // emplace engages the optional so that the parser can write into it. It stays engaged when
       // parsing fails, which does no harm because parseArgs then returns an error and drops the
       // invocation.
       return parseSecondsInto(v, o.emulator.DeauthEvery.emplace()) && o.emulator.DeauthEvery->count() > 0;
     }},
    {"--silent-after",
     [](Invocation& o, std::string_view v) { return parseSecondsInto(v, o.emulator.SilentAfter.emplace()); }},
    {"--unplug-after",
     [](Invocation& o, std::string_view v) { return parseSecondsInto(v, o.emulator.UnplugAfter.emplace()); }},
    {"--rate",
     [](Invocation& o, std::string_view v) {
       if (v == "max") {
         // An empty rate means no limit. The default does not overwrite it later, because that
         // step looks at whether the option was given and not at whether the rate is set.
         o.plan.Rate.reset();
         return true;
       }
       return parseInto(v, o.plan.Rate.emplace()) && *o.plan.Rate > 0;
     }},
    {"--count",
     [](Invocation& o, std::string_view v) { return parseInto(v, o.plan.Count.emplace()) && *o.plan.Count > 0; }},
}};

// Applies the arguments from left to right, so a repeated setting keeps its last value, and then
// checks the combinations. The first error ends parsing.
Result<Invocation> parseArgs(std::span<char*> args) {
  Invocation invocation;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    invocation.given.insert(flag);
    if (const auto* sw = std::ranges::find(kSwitches, flag, &Switch::flag); sw != kSwitches.end()) {
      sw->set(invocation);
      continue;
    }
    const auto* setting = std::ranges::find(kSettings, flag, &Setting::flag);
    if (setting == kSettings.end()) {
      return Fail("unknown option: " + std::string(flag));
    }
    if (i + 1 >= args.size()) {
      return Fail("missing value for " + std::string(flag));
    }
    // The next argument is taken as the value whatever it looks like: "--link --mix" names a link
    // "--mix" and does not turn the mix on. It is not recorded as given either.
    const std::string_view value = args[++i];
    if (!setting->set(invocation, value)) {
      return Fail("bad value for " + std::string(flag) + ": " + std::string(value));
    }
  }
  const auto given = [&](std::string_view flag) { return invocation.given.contains(flag); };
  // Checked once everything is read, so "--rate 500 --mix" is as good as the reverse order.
  if (!invocation.mix && (given("--rate") || given("--count"))) {
    return Fail("--rate and --count need --mix");
  }
  if (invocation.mix && given("--frames-per-second")) {
    return Fail("--frames-per-second does not apply to --mix: use --rate");
  }
  if (!given("--rate")) {
    invocation.plan.Rate = kDefaultMixRate;
  }
  // The emulator switches to the mix by the presence of this optional, so the plan is handed over
  // only when the mix was asked for.
  if (invocation.mix) {
    invocation.emulator.Mix = invocation.plan;
  }
  return invocation;
}

std::string mixSummary(const MixTotals& totals) {
  return fmt::format("sent {} frames in {:.3f} s, dropped {}", totals.Sent, totals.Seconds, totals.Dropped);
}

// Reads what standard input has and runs every complete line; `pending`
// keeps a partial line. False once the input has ended.
bool takeLineCommands(DongleEmulator& emulator, int radios, std::string& pending) {
  std::array<char, 4096> buf{};
  // Blocks when nothing is waiting, so call it only after poll has reported input. One read may
  // bring several lines or part of one.
  const ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
  if (n <= 0) {
    // An interrupted read is no end of input and is tried again on the next round; zero bytes or
    // another error ends reading.
    return n < 0 && errno == EINTR;
  }
  pending.append(buf.data(), static_cast<std::size_t>(n));
  std::size_t eol = 0;
  while ((eol = pending.find('\n')) != std::string::npos) {
    // The view points into pending, so the command must finish before the erase below. A bad line
    // is logged and the following ones still run.
    if (const marram::Status ran = RunLineCommand(emulator, radios, std::string_view(pending).substr(0, eol)); !ran) {
      marram::log::Printf("emulator: {}", ran.error().Message());
    }
    // After "deauth 0\nframe 1" the first command has run and "frame 1" waits here for the rest of
    // its line.
    pending.erase(0, eol + 1);
  }
  return true;
}

}  // namespace

// Exit status is 2 for unusable arguments, 1 when the emulator cannot start and 0 after a signal
// or an unplugging.
int main(int argc, char** argv) {
  const std::span<char*> args(argv, static_cast<std::size_t>(argc));
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  const Result<Invocation> invocation = parseArgs(args);
  if (!invocation) {
    std::cerr << invocation.error().Message() << "\n\n" << kUsage;
    return 2;
  }
  const Options& options = invocation->emulator;

  // Signals are taken synchronously below; blocked before any thread starts
  // so that every thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked signals stay pending until sigtimedwait collects them. Unblocked, their default action
  // would end the process before Stop could remove the link and the summary could be printed.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  DongleEmulator emulator(options);
  if (const marram::Status started = emulator.Start(); !started) {
    marram::log::Line(started.error().Message());
    return 1;
  }
  // The flush matters: on a pipe the path would otherwise sit in the buffer while a script waits
  // for it.
  std::cout << emulator.Path() << std::endl;
  marram::log::Printf("emulator: {} radio(s) on {}{}", options.Radios, emulator.Path(),
                      options.Link.empty() ? "" : " (link " + options.Link.string() + ")");

  // Signals are checked between waits of at most 200 ms on standard input
  // (or on nothing once it has ended or is not read).
  constexpr int kWaitMs = 200;
  // 200 ms is 200,000,000 ns, within the nanosecond field's limit of one second.
  const timespec every{0, kWaitMs * 1'000'000L};
  const timespec now{0, 0};
  bool reading = invocation->lineCommands;
  // True from the start without a mix, which suppresses both places that print the summary.
  bool summarised = !options.Mix;
  std::string pending;
  while (!emulator.Unplugged()) {
    if (!summarised && emulator.Mix().Finished) {
      std::cout << mixSummary(emulator.Mix()) << std::endl;
      summarised = true;
    }
    if (reading) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      // A timeout gives 0 and an error -1; both skip the read, which could block and delay the
      // signal check.
      if (::poll(&input, 1, kWaitMs) > 0) {
        reading = takeLineCommands(emulator, options.Radios, pending);
      }
    }
    // When poll has already waited, this only looks for a pending signal; otherwise it does the
    // waiting itself, so the loop never spins. A timeout returns -1 and the loop goes on.
    if (sigtimedwait(&signals, nullptr, reading ? &now : &every) > 0) {
      break;
    }
  }
  // Comes before the last summary so that serving has ended and the totals no longer move.
  emulator.Stop();
  // Reached when a signal or an unplugging came before the loop saw the mix finish, so the summary
  // appears exactly once for a mix.
  if (!summarised) {
    std::cout << mixSummary(emulator.Mix()) << std::endl;
  }
  return 0;
}
