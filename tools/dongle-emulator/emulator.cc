/*
 * Plays a radio dongle on a pseudo terminal. One serving thread polls the port, applies the host's
 * commands to the state of each radio, and sends status, frame, deauth and mix reports as their
 * deadlines pass; other threads may read that state or emit reports meanwhile. mu_ guards the
 * radio, command and firmware state, and writeMu_ guards writing; they are not held together,
 * because a write can wait for the host. Start, Stop and Unplug take turns through lifecycleMu_,
 * which the serving thread does not take, so it can be joined under that lock.
 */
#include "dongle-emulator/emulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <iterator>
#include <span>
#include <utility>
#include <variant>

#include "common/clock.h"
#include "common/log.h"
#include "demo/frames.h"
#include "demo/network.h"
#include "proto/reports.h"
#include "serialio/os_error.h"

namespace marram::emulator {
namespace {

constexpr std::uint8_t kFWMajor = 1;
constexpr std::uint8_t kFWMinor = 0;
// 2.4 and 5 GHz.
constexpr std::uint8_t kBandMask = 0x03;
constexpr std::uint8_t kBandCount = 3;
// How long a write waits for a host that does not read before the rest of
// the report is dropped, as a dongle's full transmit buffer would.
constexpr std::chrono::milliseconds kWriteWait{50};
// Flags bit of a captured frame that the radio cut short.
constexpr std::uint8_t kFlagTruncated = 0x04;
constexpr int kJitterSpan = 5;
constexpr int kDeauthRSSIBase = -50;
constexpr std::size_t kReadBufferSize = 4096;
constexpr std::size_t kMaxNoiseBytes = 16;
// A deadline that never comes: the job is off.
constexpr auto kNever = std::chrono::steady_clock::time_point::max();
// The serving loop wakes at least this often.
constexpr std::int64_t kMaxPollMs = 1000;
// A mix batch that the port did not take whole is tried again this much
// later, or as soon as the port takes bytes again.
constexpr auto kMixRetryAfter = std::chrono::milliseconds(1);

// The next deadline of a periodic job; beats missed while busy are dropped.
std::chrono::steady_clock::time_point advance(std::chrono::steady_clock::time_point next,
                                              std::chrono::steady_clock::duration period,
                                              std::chrono::steady_clock::time_point now) {
  // With next at 100, a period of 20 and now at 105, the result is 120 and the beat is kept. With
  // now at 130, 120 is already past, so the result is 150 and the rhythm starts afresh from now.
  next += period;
  return next <= now ? now + period : next;
}

}  // namespace

// The radio count is clamped only so that the state can be built; Start checks the option itself
// and refuses a bad one. Noise has its own generator, so switching it on does not change the
// sequence of signal strengths for a given seed.
DongleEmulator::DongleEmulator(Options options)
    : options_(std::move(options)),
      radios_(static_cast<std::size_t>(std::clamp(options_.Radios, 1, kMaxRadios))),
      rssiRng_(options_.Seed),
      noiseRng_(options_.Seed + 1) {
  for (std::size_t id = 0; id < radios_.size(); ++id) {
    // Radios 0 and 1 begin on channel 6 of band 0, radios 2 and 3 on channel 36 of band 1.
    const bool fiveGHz = id >= 2;
    radios_[id].ch =
        proto::ChannelRef{static_cast<std::uint8_t>(fiveGHz ? 1 : 0), static_cast<std::uint8_t>(fiveGHz ? 36 : 6), 0};
    firmware_.emplace_back(static_cast<std::uint8_t>(id), options_.Ota);
  }
  for (std::uint8_t band = 0; band < kBandCount; ++band) {
    trafficByBand_.push_back(TrafficOnBand(band));
  }
  if (options_.Mix) {
    mix_.emplace(*options_.Mix, options_.Seed);
  }
}

DongleEmulator::~DongleEmulator() {
  Stop();
}

// The port and the link are opened into locals and moved into the members once nothing more can
// fail, so an early return leaves pty_ and link_ as they were. The thread starts last because it
// uses pty_, wake_ and startedAt_ from its first pass.
Status DongleEmulator::Start() {
  std::lock_guard life(lifecycleMu_);
  if (options_.Radios < 1 || options_.Radios > kMaxRadios) {
    return Fail("emulator: radios must be 1 to 4");
  }
  if (options_.Mix && (options_.Noise || options_.CorruptEvery > 0)) {
    return Fail("emulator: the office mix is sent without noise or corruption");
  }
  if (options_.Mix && ((options_.Mix->Rate && !(*options_.Mix->Rate > 0)) || options_.Mix->RingFrames == 0)) {
    return Fail("emulator: the office mix needs a rate above 0 and a ring of frames");
  }
  Result<PseudoTerminal> pty = PseudoTerminal::Open();
  if (!pty) {
    return Fail(Wrap("emulator", pty.error()));
  }
  std::optional<StableLink> link;
  if (!options_.Link.empty()) {
    Result<StableLink> made = StableLink::Create(options_.Link, pty->SlavePath());
    if (!made) {
      return Fail(Wrap("emulator", made.error()));
    }
    link.emplace(std::move(*made));
  }
  wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_.Valid()) {
    return Fail("emulator: " + serialio::OsReason(errno));
  }
  path_ = pty->SlavePath();
  {
    // An Emit call on another thread may be testing pty_ at this moment.
    std::lock_guard lock(writeMu_);
    pty_.emplace(std::move(*pty));
    if (link) {
      link_.emplace(std::move(*link));
    }
  }
  startedAt_ = Clock::now();
  {
    std::lock_guard lock(mu_);
    for (RadioState& radio : radios_) {
      // Gives every radio a defined origin for its hop timing before the thread first asks for a
      // channel.
      radio.hopSince = startedAt_;
    }
  }
  server_ = std::jthread([this](const std::stop_token& stop) { serve(stop); });
  return {};
}

// May be called again, or after Unplug: a joined thread is no longer joinable, and resetting an
// empty optional does nothing.
void DongleEmulator::Stop() {
  std::lock_guard life(lifecycleMu_);
  if (server_.joinable()) {
    server_.request_stop();
    wakeServer();
    server_.join();
  }
  // Taken only after the join. The serving thread needs this lock to write, so holding it while
  // joining could block both for good; and that thread polls and reads pty_ without the lock, so
  // pty_ must outlive it.
  std::lock_guard lock(writeMu_);
  pty_.reset();
  link_.reset();
}

void DongleEmulator::Unplug() {
  std::lock_guard life(lifecycleMu_);
  if (!server_.joinable()) {
    return;
  }
  // The serving thread closes the port itself: it may be polling it.
  unplugRequested_.store(true);
  // The request is stored before the wake, so the thread finds it set when poll returns.
  wakeServer();
  server_.join();
}

void DongleEmulator::wakeServer() {
  const std::uint64_t one = 1;
  // The event stays readable, so the serving thread cannot miss it.
  [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
}

void DongleEmulator::GoSilent() {
  // Taken under the write lock, so no write is still under way on return.
  std::lock_guard lock(writeMu_);
  silent_ = true;
}

void DongleEmulator::serve(const std::stop_token& stop) {
  const auto after = [this](std::optional<std::chrono::milliseconds> delay) {
    return delay ? startedAt_ + *delay : kNever;
  };
  const bool neighbourhood = options_.FramesPerSecond > 0 && !mix_;
  // One second divided by the rate: 50 frames per second gives a beat of 20 ms. The office mix
  // replaces this traffic, so the two do not run together.
  const Clock::duration frameEvery =
      neighbourhood ? Clock::duration(std::chrono::seconds(1)) / options_.FramesPerSecond : Clock::duration::zero();
  Clock::time_point nextStatus = startedAt_ + options_.StatusEvery;
  Clock::time_point nextFrame = neighbourhood ? startedAt_ + frameEvery : kNever;
  Clock::time_point nextMix = kNever;
  bool mixWaitsForPort = false;
  // Zero stands in only when the option is unset; nextDeauth is then kNever, so advance is not
  // reached with it.
  const Clock::duration deauthEvery = options_.DeauthEvery.value_or(std::chrono::milliseconds::zero());
  Clock::time_point nextDeauth = after(options_.DeauthEvery);
  Clock::time_point silentAt = after(options_.SilentAfter);
  const Clock::time_point unplugAt = after(options_.UnplugAfter);
  // Lives as long as the loop, so that a command split across two reads is completed by the
  // second.
  proto::StreamDecoder decoder;

  while (!stop.stop_requested()) {
    const Clock::time_point due = std::min({nextStatus, nextFrame, nextMix, nextDeauth, silentAt, unplugAt});
    // A time already past waits not at all; the mix's "at once" is time_point::min(), so subtracting the
    // clock from it would overflow.
    const Clock::time_point polledAt = Clock::now();
    // Rounded up: with 0.4 ms left, rounding down would give 0 and the loop would spin until the
    // deadline.
    const auto wait = due <= polledAt ? std::chrono::milliseconds::zero()
                                      : std::chrono::ceil<std::chrono::milliseconds>(due - polledAt);
    // POLLOUT is asked for only while the mix waits for room. A port with room is always ready for
    // it, so asking every time would keep poll from ever sleeping.
    const auto events = static_cast<short>(POLLIN | (mixWaitsForPort ? POLLOUT : 0));
    std::array<pollfd, 2> fds{pollfd{pty_->Master(), events, 0}, pollfd{wake_.Get(), POLLIN, 0}};
    // Clamped before the cast, since a wait for a far deadline may not fit in an int.
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, kMaxPollMs))) < 0 &&
        errno != EINTR) {
      log::Printf("emulator: poll: {}", serialio::OsReason(errno));
      return;
    }
    // Looked at before any job, so a pass woken by Unplug sends nothing more.
    if (unplugRequested_.load()) {
      unplugNow();
      return;
    }
    // Read again because poll may have slept for up to a second since polledAt.
    const Clock::time_point now = Clock::now();
    if (now >= silentAt) {
      // Switched off once done; a deadline left in the past would make every later wait zero.
      silentAt = kNever;
      log::Line("emulator: going silent");
      GoSilent();
    }
    if (now >= unplugAt) {
      unplugNow();
      return;
    }
    // Commands come before the timed jobs, so a stop that arrives along with a due frame already
    // holds that frame back.
    if ((fds[0].revents & POLLIN) != 0) {
      readCommands(decoder);
      // Capture may have started or stopped.
      if (mix_) {
        nextMix = now;
      }
    }
    if (now >= nextStatus) {
      sendStatuses(now);
      nextStatus = advance(nextStatus, options_.StatusEvery, now);
    }
    if (now >= nextFrame) {
      sendCapturedFrames(now);
      nextFrame = advance(nextFrame, frameEvery, now);
    }
    if (now >= nextDeauth) {
      sendScheduledDeauth(now);
      nextDeauth = advance(nextDeauth, deauthEvery, now);
    }
    if (mix_ && (now >= nextMix || (fds[0].revents & POLLOUT) != 0)) {
      nextMix = sendMix(*mix_, now, mixWaitsForPort);
    }
  }
}

// Holding the write lock lets a report under way on another thread finish before the port closes.
// The flag is set last, so whoever sees it finds the port closed and the link given up.
void DongleEmulator::unplugNow() {
  std::lock_guard lock(writeMu_);
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the serving thread runs only while pty_ is set.
  pty_->Close();
  link_.reset();
  unplugged_.store(true);
  log::Line("emulator: unplugged");
}

void DongleEmulator::readCommands(proto::StreamDecoder& decoder) {
  std::array<std::uint8_t, kReadBufferSize> buf{};
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the serving thread runs only while pty_ is set.
  const ssize_t n = ::read(pty_->Master(), buf.data(), buf.size());
  if (n <= 0) {
    return;
  }
  // Replies are gathered under mu_ and written once it is released; a slow host would otherwise
  // hold up every caller of Commands or Radio.
  std::vector<Bytes> replies;
  {
    std::lock_guard lock(mu_);
    decoder.Feed(ByteView(buf).first(static_cast<std::size_t>(n)), [&](std::uint8_t type, ByteView payload) {
      if (std::optional<proto::Command> cmd = proto::ParseCommand(type, payload)) {
        onCommand(*cmd, std::nullopt, replies);
      }
    });
  }
  writeReports(replies);
}

// Needs mu_ held. A relay wrapper is not recorded itself: a relay to radio 2 holding two commands
// adds two entries marked with 2, and radio commands among them touch only that radio. Without a
// relay they go to every radio. In a relay inside a relay, the inner radio number counts.
void DongleEmulator::onCommand(const proto::Command& cmd, std::optional<std::uint8_t> relay,
                               std::vector<Bytes>& replies) {
  if (const auto* wrapped = std::get_if<proto::SatRelayCmd>(&cmd)) {
    for (const proto::Frame& inner : wrapped->Inner) {
      if (std::optional<proto::Command> innerCmd = proto::ParseCommand(inner.Type, inner.Payload)) {
        onCommand(*innerCmd, wrapped->RadioID, replies);
      }
    }
    return;
  }
  // Recorded before it is applied, so commands that change nothing here, or that name a radio
  // which does not exist, still show up in Commands.
  commands_.push_back(ReceivedCommand{relay, cmd});
  if (applyFirmware(cmd, replies)) {
    return;
  }
  for (std::size_t id = 0; id < radios_.size(); ++id) {
    if (!relay || *relay == id) {
      applyToRadio(radios_[id], static_cast<std::uint8_t>(id), cmd, replies);
    }
  }
}

void DongleEmulator::applyToRadio(RadioState& radio, std::uint8_t id, const proto::Command& cmd,
                                  std::vector<Bytes>& replies) {
  if (const auto* pin = std::get_if<proto::SetChannelCmd>(&cmd)) {
    radio.ch = pin->Ch;
    // currentChannel prefers the hop set, so a pinned channel would have no effect while one
    // remained.
    radio.hopSet.clear();
  } else if (const auto* hop = std::get_if<proto::SetChannelSetCmd>(&cmd)) {
    radio.hopSet = hop->Channels;
    radio.hopDwellMs = hop->DwellMs;
    // Hopping restarts at the first channel of the new set. An empty set ends hopping and leaves
    // the radio on the channel last stored in ch.
    radio.hopSince = Clock::now();
    if (!hop->Channels.empty()) {
      radio.ch = hop->Channels.front();
    }
  } else if (std::holds_alternative<proto::StartCmd>(cmd)) {
    radio.running = true;
  } else if (std::holds_alternative<proto::StopCmd>(cmd)) {
    radio.running = false;
  } else if (std::holds_alternative<proto::GetCapsCmd>(cmd)) {
    replies.push_back(proto::ReportMsg(proto::RadioCaps{
        .RadioID = id,
        .BandMask = kBandMask,
        .Features = static_cast<std::uint8_t>(id == 0 ? 0x01 : 0x00),
        .HwID = 0x01,
        .MaxTxDBm = 20,
        .FWMajor = kFWMajor,
        .FWMinor = kFWMinor,
    }));
  }
}

// Firmware commands name their target themselves, relayed or not.
bool DongleEmulator::applyFirmware(const proto::Command& cmd, std::vector<Bytes>& replies) {
  const auto receiver = [this](std::uint8_t target) -> FirmwareReceiver* {
    // A target past the last radio gets no receiver and so no reply, but the command still counts
    // as handled.
    return target < firmware_.size() ? &firmware_[target] : nullptr;
  };
  std::optional<proto::OtaStatus> report;
  if (const auto* begin = std::get_if<proto::OtaBeginCmd>(&cmd)) {
    if (FirmwareReceiver* fw = receiver(begin->Target)) {
      report = fw->Begin(begin->ImageSize, begin->ImageCRC32);
    }
  } else if (const auto* data = std::get_if<proto::OtaDataCmd>(&cmd)) {
    if (FirmwareReceiver* fw = receiver(data->Target)) {
      report = fw->Data(data->Offset, data->Chunk);
    }
  } else if (const auto* end = std::get_if<proto::OtaEndCmd>(&cmd)) {
    if (FirmwareReceiver* fw = receiver(end->Target)) {
      report = fw->End();
    }
  } else if (const auto* abort = std::get_if<proto::OtaAbortCmd>(&cmd)) {
    if (FirmwareReceiver* fw = receiver(abort->Target)) {
      report = fw->Abort();
    }
  } else {
    return false;
  }
  if (report) {
    replies.push_back(proto::ReportMsg(*report));
  }
  // Tells onCommand to stop here; the target was in the command, so the radios must not be gone
  // through as well.
  return true;
}

proto::ChannelRef DongleEmulator::currentChannel(const RadioState& radio, Clock::time_point now) const {
  // A dwell of 0 would divide by zero below, so such a radio stays on ch, the first channel of its
  // set.
  if (radio.hopSet.empty() || radio.hopDwellMs == 0) {
    return radio.ch;
  }
  // The position is worked out from the time passed, and nothing is stored per hop. With three
  // channels and a dwell of 200 ms, 500 ms gives hop 2 and the third channel, and 700 ms gives hop
  // 3, which wraps to the first.
  const auto hops = (now - radio.hopSince) / std::chrono::milliseconds(radio.hopDwellMs);
  return radio.hopSet[static_cast<std::size_t>(hops) % radio.hopSet.size()];
}

// The reporter runs with mu_ held, so it may change the radio but must not write to the port or
// take the lock again.
void DongleEmulator::reportPerRadio(const RadioReporter& reporter) {
  std::vector<Bytes> reports;
  {
    std::lock_guard lock(mu_);
    for (std::size_t id = 0; id < radios_.size(); ++id) {
      reporter(static_cast<std::uint8_t>(id), radios_[id], reports);
    }
  }
  writeReports(reports);
}

// Stopped radios report as well, with mode 0.
void DongleEmulator::sendStatuses(Clock::time_point now) {
  const auto uptime = std::chrono::duration_cast<std::chrono::seconds>(now - startedAt_).count();
  reportPerRadio([&](std::uint8_t id, RadioState& radio, std::vector<Bytes>& reports) {
    reports.push_back(proto::ReportMsg(proto::StatusReport{
        .RadioID = id,
        .Mode = static_cast<std::uint8_t>(radio.running ? 1 : 0),
        .Ch = currentChannel(radio, now),
        .Country = "US",
        .HopCount = static_cast<std::uint8_t>(radio.hopSet.size()),
        .HopDwellMs = radio.hopDwellMs,
        .UptimeS = static_cast<std::uint32_t>(uptime),
        .Captured = radio.captured,
        .DroppedCRC = 0,
        .DroppedBuf = radio.droppedBuf,
        .FWMajor = kFWMajor,
        .FWMinor = kFWMinor,
    }));
  });
}

void DongleEmulator::sendCapturedFrames(Clock::time_point now) {
  reportPerRadio([&](std::uint8_t id, RadioState& radio, std::vector<Bytes>& reports) {
    const std::uint8_t band = currentChannel(radio, now).Band;
    // The band comes from the host's command and may lie past the table, so it is checked before
    // it is used as an index.
    if (!radio.running || band >= trafficByBand_.size() || trafficByBand_[band].empty()) {
      return;
    }
    const std::vector<Overheard>& air = trafficByBand_[band];
    // Each radio steps through the list on its own: with 3 entries, cursor 7 picks entry 1. Every
    // running radio that hears something sends one frame per beat, so two radios at 50 frames per
    // second make 100 reports.
    const Overheard& heard = air[radio.cursor++ % air.size()];
    reports.push_back(capturedReport(id, radio, heard.MPDU, jitter(heard.RSSIBase), now));
  });
}

void DongleEmulator::sendScheduledDeauth(Clock::time_point now) {
  reportPerRadio([&](std::uint8_t id, RadioState& radio, std::vector<Bytes>& reports) {
    // Only the band is compared, so a radio on another channel of that band reports the burst too.
    if (radio.running && currentChannel(radio, now).Band == demo::kDeauthTarget.Band) {
      std::ranges::move(deauthBurst(id, radio, now), std::back_inserter(reports));
    }
  });
}

// Runs on the serving thread, the one user of the player, which therefore needs no lock. Radio
// state is copied under mu_, the batch written under writeMu_, and the counts added under mu_
// again. Returns when to call next.
DongleEmulator::Clock::time_point DongleEmulator::sendMix(MixPlayer& mix, Clock::time_point now, bool& waitForPort) {
  waitForPort = false;
  std::array<proto::ChannelRef, kMaxRadios> channels{};
  std::array<bool, kMaxRadios> running{};
  const std::size_t radios = radios_.size();
  {
    std::lock_guard lock(mu_);
    for (std::size_t id = 0; id < radios; ++id) {
      channels[id] = currentChannel(radios_[id], now);
      running[id] = radios_[id].running;
    }
  }
  if (mix.Finished() || std::ranges::none_of(std::span(running).first(radios), std::identity())) {
    mix.Pause();
    // The mix sleeps until the host sends something; serve then makes it due at once, and this
    // test runs again.
    return kNever;
  }
  const MixPlayer::Batch batch =
      mix.Next(now, std::span(channels).first(radios), std::span<const bool>(running).first(radios));
  BatchWrite wrote;
  {
    std::lock_guard lock(writeMu_);
    wrote = writeBatchLocked(batch.Bytes, batch.Ends);
  }
  // Comes after the write, so the counters follow the bytes that went out and not what the batch
  // held.
  const MixPlayer::Tally tally = mix.Settle(wrote.Written);
  {
    std::lock_guard lock(mu_);
    for (std::size_t id = 0; id < radios; ++id) {
      radios_[id].captured += tally.Sent[id];
      radios_[id].droppedBuf += tally.Dropped[id];
    }
    // A copy for Mix(), which other threads call and which must not reach into the player.
    mixTotals_ = MixTotals{.Sent = mix.Sent(),
                           .Dropped = mix.Dropped(),
                           .Finished = mix.Finished(),
                           .Seconds = mix.Elapsed(Clock::now()).count()};
  }
  if (mix.Finished()) {
    return kNever;
  }
  // A port that is full (or an emulator gone silent) is tried again soon;
  // frames falling overdue meanwhile are given up as the dongle would.
  waitForPort = wrote.PortFull;
  if (wrote.Written < batch.Bytes.size()) {
    return now + kMixRetryAfter;
  }
  return mix.NextDue();
}

// Needs mu_ held, for the counter and the channel. The frame is counted when it is built, even if
// the host is too slow to receive it. `now` is the steady clock and serves only to find the
// channel; the timestamp in the report is wall-clock time.
Bytes DongleEmulator::capturedReport(std::uint8_t id, RadioState& radio, Bytes mpdu, int rssi, Clock::time_point now) {
  std::uint8_t flags = 0;
  if (mpdu.size() > proto::kMaxMpduSize) {
    mpdu.resize(proto::kMaxMpduSize);
    flags |= kFlagTruncated;
  }
  ++radio.captured;
  return proto::ReportMsg(proto::CapturedFrame{
      .RadioID = id,
      .Ch = currentChannel(radio, now),
      .RSSI = static_cast<std::int8_t>(rssi),
      .RateMCS = 0,
      .Flags = flags,
      .Timestamp = static_cast<std::uint64_t>(NowUnixMicros()),
      .MPDU = std::move(mpdu),
  });
}

std::vector<Bytes> DongleEmulator::deauthBurst(std::uint8_t id, RadioState& radio, Clock::time_point now) {
  std::vector<Bytes> burst;
  burst.reserve(kDeauthBurstSize);
  const Bytes deauth = demo::buildDeauth(demo::kDeauthTarget, demo::kDeauthVictim);
  for (int k = 0; k < kDeauthBurstSize; ++k) {
    // The same frame every time, but each copy gets its own signal strength.
    burst.push_back(capturedReport(id, radio, deauth, jitter(kDeauthRSSIBase), now));
  }
  return burst;
}

// Needs mu_ held, because the generator is shared. A base of -50 gives -55 to -45; a base of -93
// could reach -98 and is held at -95. The limits also keep the result within an int8.
int DongleEmulator::jitter(int base) {
  std::uniform_int_distribution<int> offset(-kJitterSpan, kJitterSpan);
  return std::clamp(base + offset(rssiRng_), -95, -20);
}

// Sends the message as given: no radio's state or capture count changes.
void DongleEmulator::EmitReport(const proto::Message& msg) {
  writeReports({proto::ReportMsg(msg)});
}

void DongleEmulator::EmitCapturedFrame(std::uint8_t radio, ByteView mpdu, std::int8_t rssi) {
  Bytes report;
  {
    std::lock_guard lock(mu_);
    // A radio number past the last one throws std::out_of_range, before anything is counted or
    // written.
    report = capturedReport(radio, radios_.at(radio), Bytes(mpdu.begin(), mpdu.end()), rssi, Clock::now());
  }
  writeReports({report});
}

void DongleEmulator::EmitDeauthBurst(std::uint8_t radio) {
  std::vector<Bytes> burst;
  {
    std::lock_guard lock(mu_);
    burst = deauthBurst(radio, radios_.at(radio), Clock::now());
  }
  writeReports(burst);
}

// Goes around writeReports, so no noise is added and the bytes do not count towards CorruptEvery.
void DongleEmulator::EmitRaw(ByteView bytes) {
  std::lock_guard lock(writeMu_);
  writeLocked(bytes, kWriteWait);
}

void DongleEmulator::writeReports(const std::vector<Bytes>& frames) {
  // Held for the whole list, so reports from another thread cannot land between these. It also
  // guards the noise generator and the frame counter.
  std::lock_guard lock(writeMu_);
  for (const Bytes& frame : frames) {
    if (options_.Noise && noiseRng_() % 4 == 0) {
      // On average one report in four is preceded by 1 to 16 bytes of noise.
      Bytes noise(1 + noiseRng_() % kMaxNoiseBytes);
      // Never a sync byte: noise alone must not hold back the frames after it.
      for (std::uint8_t& b : noise) {
        do {
          b = static_cast<std::uint8_t>(noiseRng_());
        } while (b == proto::kSync1);
      }
      writeLocked(noise, kWriteWait);
    }
    // Counted before the write and whether or not it succeeds: with CorruptEvery at 3, reports 3,
    // 6 and 9 are spoilt.
    ++framesWritten_;
    if (options_.CorruptEvery > 0 && framesWritten_ % static_cast<std::uint64_t>(options_.CorruptEvery) == 0) {
      Bytes corrupted = frame;
      // The first payload byte, or the CRC of an empty payload.
      corrupted[std::min(proto::kFrameHeaderSize, corrupted.size() - 1)] ^= 0xFF;
      writeLocked(corrupted, kWriteWait);
      continue;
    }
    writeLocked(frame, kWriteWait);
  }
}

// Needs writeMu_ held. Returns how much was written, which is less than asked when the emulator is
// silent, pty_ is empty (before Start or after Stop), or the host does not read in time.
std::size_t DongleEmulator::writeLocked(ByteView bytes, std::chrono::milliseconds wait) {
  if (silent_ || !pty_ || pty_->Master() < 0) {
    return 0;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(pty_->Master(), bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      bytesWritten_.fetch_add(static_cast<std::uint64_t>(n));
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    pollfd out{pty_->Master(), POLLOUT, 0};
    // errno is tested before poll runs, since poll may change it. The wait applies to each stall,
    // so a host that reads slowly but steadily still gets the whole report.
    if (n < 0 && errno == EAGAIN && ::poll(&out, 1, static_cast<int>(wait.count())) > 0) {
      continue;
    }
    break;
  }
  return written;
}

// Needs writeMu_ held. Writes what the port takes at once, without waiting for room, and then
// waits only to finish a report that was cut. `ends` holds the offset just past each report, in
// rising order.
DongleEmulator::BatchWrite DongleEmulator::writeBatchLocked(ByteView bytes, std::span<const std::size_t> ends) {
  BatchWrite wrote;
  if (silent_ || !pty_ || pty_->Master() < 0) {
    return wrote;
  }
  while (wrote.Written < bytes.size()) {
    const ssize_t n = ::write(pty_->Master(), bytes.data() + wrote.Written, bytes.size() - wrote.Written);
    if (n > 0) {
      wrote.Written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // True only when the port had no room. After another error, waiting for room would not help.
    wrote.PortFull = n < 0 && errno == EAGAIN;
    break;
  }
  // Added before the rest of a cut report is written, because writeLocked adds its own bytes.
  bytesWritten_.fetch_add(wrote.Written);
  // A report cut short would cost the host the one after it too.
  const auto cut = std::ranges::upper_bound(ends, wrote.Written);
  // With ends at 100, 220 and 300 and 150 bytes written, the cut report ends at 220 and began at
  // 100, so bytes 150 to 219 follow. With exactly 220 written, the next end is 300, its report has
  // not begun, and nothing is added.
  if (cut != ends.end() && wrote.Written > (cut == ends.begin() ? 0 : *std::prev(cut))) {
    wrote.Written += writeLocked(bytes.subspan(wrote.Written, *cut - wrote.Written), kMixBacklog);
  }
  return wrote;
}

std::vector<ReceivedCommand> DongleEmulator::Commands() const {
  std::lock_guard lock(mu_);
  return commands_;
}

RadioView DongleEmulator::Radio(std::uint8_t radio) const {
  std::lock_guard lock(mu_);
  const RadioState& state = radios_.at(radio);
  return RadioView{
      .Running = state.running,
      .Ch = currentChannel(state, Clock::now()),
      .HopSet = state.hopSet,
      .HopDwellMs = state.hopDwellMs,
      .Captured = state.captured,
  };
}

MixTotals DongleEmulator::Mix() const {
  std::lock_guard lock(mu_);
  return mixTotals_;
}

FirmwareView DongleEmulator::Firmware(std::uint8_t radio) const {
  std::lock_guard lock(mu_);
  return firmware_.at(radio).View();
}

}  // namespace marram::emulator
