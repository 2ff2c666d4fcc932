#include "demo/source.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "common/clock.h"
#include "common/signal.h"
#include "demo/frames.h"
#include "demo/ticker.h"

namespace marram::demo {
namespace {

// Every simulated probe request is reported on this channel, whatever the
// client's band.
constexpr std::uint8_t kProbeChannel = 6;
constexpr int kDeauthRSSIBase = -50;
constexpr int kJitterSpan = 5;
constexpr int kWeakestRSSI = -95;
constexpr int kStrongestRSSI = -20;
// Capture report flags of every simulated frame.
constexpr std::uint8_t kCaptureFlags = 1;
constexpr std::uint8_t kFWMajor = 0;
constexpr std::uint8_t kFWMinor = 1;

}  // namespace

Source::Source(std::shared_ptr<Queue> out) : Source(std::move(out), Timing{}, std::random_device{}()) {}

Source::Source(std::shared_ptr<Queue> out, Timing timing, std::uint32_t seed)
    : out_(std::move(out)), timing_(timing), rng_(seed) {
  for (std::size_t radio = 0; radio < states_.size(); ++radio) {
    const bool fiveGHz = radio >= 2;
    states_[radio].band = fiveGHz ? 1 : 0;
    states_[radio].channel = fiveGHz ? 36 : 6;
  }
}

// The loops watch stop_, not the token each jthread owns, so Close has to come before the joins;
// without it the first join would never return.
Source::~Source() {
  Close();
  for (std::jthread& thread : threads_) {
    thread.join();
  }
}

Status Source::Start() {
  const std::stop_token stop = stop_.get_token();
  threads_.emplace_back([this, stop] { run(stop); });
  threads_.emplace_back([this, stop] { deauthFloodLoop(stop); });
  threads_.emplace_back([this, stop] { evilTwinLoop(stop); });
  return {};
}

void Source::Close() {
  stop_.request_stop();
}

// t advances once per delivered tick. Beats the Ticker drops are not counted, so after a delay the
// schedule shifts instead of catching up.
void Source::run(const std::stop_token& stop) {
  Ticker ticker(timing_.Tick);
  for (std::uint64_t t = 0; ticker.Wait(stop); ++t) {
    tick(t);
  }
}

void Source::tick(std::uint64_t t) {
  // The flag is read once per tick. When set, the twin takes index 5, just past the table.
  const std::size_t apCount = kAPs.size() + (evilTwinOn_.load() ? 1 : 0);
  for (std::size_t i = 0; i < apCount; ++i) {
    const AP& ap = i < kAPs.size() ? kAPs[i] : kEvilTwin;
    // Each access point beacons on every fourth tick, and 2 * i splits them into two groups:
    // indexes 0, 2 and 4 at t = 3, 7, ..., indexes 1, 3 and the twin's 5 at t = 1, 5, ...
    if ((t + 2 * i + 1) % 4 == 0 && running(ap.RadioID)) {
      emitCaptured(ap.RadioID, ap.Band, ap.Channel, ap.RSSIBase, buildBeacon(ap));
    }
  }
  for (std::size_t j = 0; j < kClients.size(); ++j) {
    const Client& client = kClients[j];
    // A period of 12 ticks, staggered by client: client 0 first probes at t = 11, client 1 at t =
    // 6 and client 2 at t = 1.
    if ((t + 5 * j + 1) % 12 == 0 && running(client.RadioID)) {
      emitProbe(client);
    }
  }
  if ((t + 1) % 10 == 0) {
    for (std::uint8_t radio = 0; radio < kRadioCount; ++radio) {
      emitStatus(radio, t);
    }
  }
}

void Source::emitProbe(const Client& client) {
  emitCaptured(client.RadioID, client.Band, kProbeChannel, client.RSSIBase, buildProbeRequest(client));
  if (client.ProbedSSID.empty()) {
    return;
  }
  // Only the genuine access points answer; the evil twin stays quiet.
  for (const AP& ap : kAPs) {
    // The band has to match too, since two access points share the SSID "HomeNetwork": client 0 is
    // answered by the one on channel 6, client 2 by the one on channel 36. In the current tables
    // the answering access point is on the client's own radio, which tick has already found
    // running.
    if (ap.SSID == client.ProbedSSID && ap.Band == client.Band) {
      emitCaptured(ap.RadioID, ap.Band, ap.Channel, ap.RSSIBase, buildProbeResponse(ap, client.MAC));
    }
  }
}

void Source::deauthFloodLoop(const std::stop_token& stop) {
  Ticker ticker(timing_.DeauthEvery);
  while (ticker.Wait(stop)) {
    if (!deauthBurst()) {
      return;
    }
  }
}

bool Source::deauthBurst() {
  const AP& target = kDeauthTarget;
  // An idle radio skips this burst but returns true, because false makes deauthFloodLoop end its
  // thread. The check is made once, so a stop command arriving during a burst does not shorten it.
  if (!running(target.RadioID)) {
    return true;
  }
  const std::stop_token stop = stop_.get_token();
  for (int k = 0; k < kDeauthBurstSize; ++k) {
    // The gap precedes every frame except the first: 12 frames have 11 gaps, 2.2 s at the default
    // 200 ms.
    if (k > 0 && !SleepFor(timing_.DeauthGap, stop)) {
      return false;
    }
    emitCaptured(target.RadioID, target.Band, target.Channel, kDeauthRSSIBase, buildDeauth(target, kDeauthVictim));
  }
  return true;
}

void Source::evilTwinLoop(const std::stop_token& stop) {
  if (SleepFor(timing_.EvilTwinAfter, stop)) {
    switchOnEvilTwin();
  }
}

void Source::switchOnEvilTwin() {
  evilTwinOn_.store(true);
}

// Uptime is derived from the tick count at two ticks per second, so the first report, at t = 9,
// says (9 + 1) / 2 = 5. With a Tick other than 500 ms it no longer matches real seconds.
void Source::emitStatus(std::uint8_t radio, std::uint64_t t) {
  const RadioState& state = states_[radio];
  emit(proto::StatusReport{
      .RadioID = radio,
      .Mode = static_cast<std::uint8_t>(state.running.load() ? 1 : 0),
      .Ch = {static_cast<std::uint8_t>(state.band.load()), static_cast<std::uint8_t>(state.channel.load()),
             static_cast<std::uint8_t>(state.width.load())},
      .Country = "US",
      .HopCount = static_cast<std::uint8_t>(state.hopCount.load()),
      .HopDwellMs = static_cast<std::uint16_t>(state.hopDwellMs.load()),
      .UptimeS = static_cast<std::uint32_t>((t + 1) / 2),
      .Captured = 0,
      .DroppedCRC = 0,
      .DroppedBuf = 0,
      .FWMajor = kFWMajor,
      .FWMinor = kFWMinor,
  });
}

void Source::emitAllCaps() {
  for (std::uint8_t radio = 0; radio < kRadioCount; ++radio) {
    emit(proto::RadioCaps{
        .RadioID = radio,
        .BandMask = 3,
        .Features = static_cast<std::uint8_t>(radio == 0 ? 10 : 2),
        .HwID = 0,
        .MaxTxDBm = 20,
        .FWMajor = kFWMajor,
        .FWMinor = kFWMinor,
    });
  }
}

void Source::emitCaptured(std::uint8_t radio, std::uint8_t band, std::uint8_t channel, int rssiBase, Bytes mpdu) {
  emit(proto::CapturedFrame{
      .RadioID = radio,
      .Ch = {band, channel, 0},
      .RSSI = static_cast<std::int8_t>(jitter(rssiBase)),
      .RateMCS = 0,
      .Flags = kCaptureFlags,
      .Timestamp = static_cast<std::uint64_t>(NowUnixMicros()),
      .MPDU = std::move(mpdu),
  });
}

void Source::emit(proto::Message msg) {
  out_->Push(serialio::Tagged{portName_, NowUnix(), std::move(msg)}, stop_.get_token());
}

// The generator is shared by the tick and burst threads, hence the lock around the draw. A base of
// -45 gives -50 to -40. The final clamp keeps the result within the int8_t that emitCaptured casts
// it to.
int Source::jitter(int base) {
  std::uniform_int_distribution<int> offset(-kJitterSpan, kJitterSpan);
  int value = 0;
  {
    std::lock_guard lock(rngMu_);
    value = base + offset(rng_);
  }
  return std::clamp(value, kWeakestRSSI, kStrongestRSSI);
}

void Source::Send(ByteView bytes) {
  std::vector<proto::Frame> frames;
  {
    // The decoder carries partial frames from one call to the next, so feeding it is serialised.
    // The lock is released before dispatching, because a capabilities request emits messages and
    // may wait for room in the queue.
    std::lock_guard lock(decMu_);
    frames = dec_.Feed(bytes);
  }
  for (const proto::Frame& frame : frames) {
    dispatchFrame(frame.Type, frame.Payload, std::nullopt);
  }
}

// An empty `radio` means the command came directly and applies to all radios; a relay command
// unpacks its inner frames and calls back here with its own radio. The range check on that ID
// protects the index into states_.
void Source::dispatchFrame(std::uint8_t type, ByteView payload, std::optional<std::uint8_t> radio) {
  const std::optional<proto::Command> cmd = proto::ParseCommand(type, payload);
  if (!cmd) {
    return;
  }
  if (const auto* relay = std::get_if<proto::SatRelayCmd>(&*cmd)) {
    if (relay->RadioID >= kRadioCount) {
      return;
    }
    for (const proto::Frame& inner : relay->Inner) {
      dispatchFrame(inner.Type, inner.Payload, relay->RadioID);
    }
    return;
  }
  // Every radio answers, also to a relayed request.
  if (std::holds_alternative<proto::GetCapsCmd>(*cmd)) {
    emitAllCaps();
    return;
  }
  if (radio) {
    applyCommand(*radio, *cmd);
    return;
  }
  for (std::uint8_t r = 0; r < kRadioCount; ++r) {
    applyCommand(r, *cmd);
  }
}

// Pinning a channel clears the hop count. A channel set records its size and dwell time and tunes
// to its first entry, where the radio stays, as no hopping is played out; an empty set leaves the
// tuning alone.
void Source::applyCommand(std::uint8_t radio, const proto::Command& cmd) {
  RadioState& state = states_[radio];
  const auto tune = [&state](const proto::ChannelRef& ch) {
    state.band = ch.Band;
    state.channel = ch.Channel;
    state.width = ch.Width;
  };
  if (const auto* pin = std::get_if<proto::SetChannelCmd>(&cmd)) {
    tune(pin->Ch);
    state.hopCount = 0;
  } else if (std::holds_alternative<proto::StartCmd>(cmd)) {
    state.running = true;
  } else if (std::holds_alternative<proto::StopCmd>(cmd)) {
    state.running = false;
  } else if (const auto* hop = std::get_if<proto::SetChannelSetCmd>(&cmd)) {
    state.hopCount = static_cast<std::uint32_t>(hop->Channels.size());
    state.hopDwellMs = hop->DwellMs;
    if (!hop->Channels.empty()) {
      tune(hop->Channels.front());
    }
  }
  // Firmware updates are not simulated.
}

bool Source::running(std::uint8_t radio) const {
  return states_[radio].running.load();
}

}  // namespace marram::demo
