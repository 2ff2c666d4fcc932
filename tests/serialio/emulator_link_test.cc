// The dongle emulator driving a real Reader over a pseudo-terminal, as every
// later integration test and a user without hardware will use it.

#include "dongle-emulator/emulator.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string_view>
#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dongle-emulator/line_commands.h"
#include "proto/commands.h"
#include "proto/crc.h"
#include "proto/reports.h"
#include "reader_helpers.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tagged_helpers.h"

namespace marram::emulator {
namespace {

using serialio::MessagesOf;
using serialio::NextMessage;
using serialio::Reader;
using serialio::StartReader;
using serialio::Tagged;
using std::chrono::milliseconds;
using testing::WaitUntil;

// Nothing periodic: only what a test asks for is written.
Options quiet() {
  Options options;
  // An hour is far beyond the ten seconds a test waits by default, so no status report turns up by
  // chance. Tests that need one periodic source change just that option.
  options.StatusEvery = std::chrono::hours(1);
  options.FramesPerSecond = 0;
  return options;
}

Options lively() {
  Options options;
  // Short periods let waits for eight status reports or twenty frames end well inside the default
  // deadline.
  options.StatusEvery = milliseconds(20);
  options.FramesPerSecond = 200;
  return options;
}

class EmulatorLink : public ::testing::Test {
 protected:
  void start(Options options) {
    // A test may call this twice. The assignment destroys the earlier emulator, while its reader
    // stays until it is replaced below.
    emulator_ = std::make_unique<DongleEmulator>(std::move(options));
    const Status started = emulator_->Start();
    ASSERT_TRUE(started.has_value()) << started.error().Message();
    // The emulator must have started by now, since the reader opens the path it provides.
    reader_ = StartReader({emulator_->Path()});
  }

  // Sends a command and waits until the emulator has taken it; every reply
  // to earlier commands has been written by then.
  void sendAndWait(const Bytes& frame) {
    // Counted before sending; otherwise a command taken at once would already be in the count and
    // the wait would run out. An earlier plain Send must have been taken too, or its arrival would
    // end this wait early.
    const std::size_t before = emulator_->Commands().size();
    reader_->Send(frame);
    ASSERT_TRUE(WaitUntil([&] { return emulator_->Commands().size() > before; }));
  }

  // Once it returns, the emulator has written every reply to what was sent
  // before: a command that needs no reply, sent after those were taken.
  void barrier() { sendAndWait(proto::CmdSatRelayMsg(7, proto::CmdStopMsg())); }

  // Messages until `done` holds for the list so far (or the deadline).
  std::vector<Tagged> takeUntil(const std::function<bool(const std::vector<Tagged>&)>& done,
                                milliseconds deadline = milliseconds(10000)) {
    std::vector<Tagged> got;
    // The result of the wait is not passed on: at the deadline the caller gets what came so far
    // and has to check it.
    WaitUntil(
        [&] {
          // Empties the queue before asking done, so the list can hold more than done asked for.
          // Messages taken here are gone for later calls, which start from an empty list.
          while (std::optional<Tagged> msg = reader_->C()->TryPop()) {
            got.push_back(std::move(*msg));
          }
          return done(got);
        },
        deadline);
    return got;
  }

  // Every byte the emulator wrote has been read by the host.
  void waitForAllBytes() {
    // This needs an emulator that has stopped writing, through quiet options or silence. With
    // periodic traffic the count on the right would keep moving.
    ASSERT_TRUE(WaitUntil([&] { return reader_->BytesRead() == emulator_->BytesWritten(); }));
  }

  std::unique_ptr<DongleEmulator> emulator_;
  // Declared after the emulator, so it is destroyed first, while the other end of its port still
  // exists.
  std::unique_ptr<Reader> reader_;
};

TEST_F(EmulatorLink, GreetingThenRelayedStartCapturesOnThatRadioOnly) {
  start(lively());
  reader_->Send(proto::CmdGetCapsMsg());
  const auto caps = MessagesOf<proto::RadioCaps>(
      takeUntil([](const auto& m) { return MessagesOf<proto::RadioCaps>(m).size() >= 4; }));
  // One unrelayed request is answered by all four radios, in id order.
  ASSERT_EQ(caps.size(), 4U);
  for (std::uint8_t id = 0; id < 4; ++id) {
    EXPECT_EQ(caps[id].RadioID, id);
    EXPECT_TRUE(caps[id].SupportsBand(0) && caps[id].SupportsBand(1));
  }
  // Idle radios capture nothing.
  EXPECT_TRUE(MessagesOf<proto::CapturedFrame>(takeUntil([](const auto& m) {
                return MessagesOf<proto::StatusReport>(m).size() >= 8;
              })).empty());

  reader_->Send(proto::CmdSatRelayMsg(2, proto::CmdStartMsg()));
  // Enough frames, and a full round of status reports after radio 2 started.
  const std::vector<Tagged> after = takeUntil([](const auto& m) {
    const auto statuses = MessagesOf<proto::StatusReport>(m);
    // With no running radio yet, find_if returns the end and the distance is 0, so the wait goes
    // on. Eight reports from the first running one are two rounds of four radios.
    const auto running = std::ranges::find_if(statuses, [](const proto::StatusReport& s) { return s.Mode == 1; });
    return MessagesOf<proto::CapturedFrame>(m).size() >= 20 && std::distance(running, statuses.end()) >= 8;
  });
  const auto frames = MessagesOf<proto::CapturedFrame>(after);
  ASSERT_GE(frames.size(), 20U);
  for (const proto::CapturedFrame& frame : frames) {
    EXPECT_EQ(frame.RadioID, 2);
    EXPECT_EQ(frame.Ch, (proto::ChannelRef{1, 36, 0}));
  }
  const auto statuses = MessagesOf<proto::StatusReport>(after);
  const auto firstRunning = std::ranges::find_if(statuses, [](const proto::StatusReport& s) { return s.Mode == 1; });
  // Without a running report the loop below would check nothing and pass.
  ASSERT_NE(firstRunning, statuses.end());
  // Reports before this point are left out because radio 2 may not have started when they were
  // written.
  for (auto it = firstRunning; it != statuses.end(); ++it) {
    EXPECT_EQ(it->Mode, it->RadioID == 2 ? 1 : 0) << "radio " << int(it->RadioID);
  }

  const std::vector<ReceivedCommand> commands = emulator_->Commands();
  ASSERT_EQ(commands.size(), 2U);
  // The emulator records the inner command and keeps the relay target beside it. Index 0 is the
  // capability request from the start of the test.
  EXPECT_EQ(commands[1].Relay, std::optional<std::uint8_t>(2));
  EXPECT_TRUE(std::holds_alternative<proto::StartCmd>(commands[1].Cmd));
}

TEST_F(EmulatorLink, ChannelAndHopSetsApplyPerRadio) {
  start(quiet());
  sendAndWait(proto::CmdSatRelayMsg(1, proto::CmdSetChannelMsg({0, 11, 0})));
  EXPECT_EQ(emulator_->Radio(1).Ch, (proto::ChannelRef{0, 11, 0}));
  // Radio 0 still has its starting channel, so the relayed command reached radio 1 alone.
  EXPECT_EQ(emulator_->Radio(0).Ch, (proto::ChannelRef{0, 6, 0}));

  const std::vector<proto::ChannelRef> hops{{0, 1, 0}, {0, 6, 0}, {0, 11, 0}};
  // Sent without a relay, so it applies to all four radios, including the one tuned singly above.
  sendAndWait(proto::CmdSetChannelSetMsg(hops, 250));
  for (std::uint8_t id = 0; id < 4; ++id) {
    EXPECT_EQ(emulator_->Radio(id).HopSet, hops);
    EXPECT_EQ(emulator_->Radio(id).HopDwellMs, 250);
  }
  // A relay naming a radio that does not exist changes nothing.
  sendAndWait(proto::CmdSatRelayMsg(4, proto::CmdStartMsg()));
  for (std::uint8_t id = 0; id < 4; ++id) {
    EXPECT_FALSE(emulator_->Radio(id).Running);
  }
  sendAndWait(proto::CmdSatRelayMsg(3, proto::CmdSetChannelMsg({1, 149, 0})));
  // A fixed channel ends hopping: the set from the step before is emptied, not kept beside the new
  // channel.
  EXPECT_TRUE(emulator_->Radio(3).HopSet.empty());
  EXPECT_EQ(emulator_->Radio(3).Ch, (proto::ChannelRef{1, 149, 0}));
}

TEST_F(EmulatorLink, HoppingRadioReportsItsCurrentChannel) {
  Options options = quiet();
  // Reports every 10 ms against a dwell of 20 ms, so each hop lasts long enough to be seen in a
  // report.
  options.StatusEvery = milliseconds(10);
  start(options);
  sendAndWait(
      proto::CmdSatRelayMsg(0, proto::CmdSetChannelSetMsg(std::vector<proto::ChannelRef>{{0, 1, 0}, {0, 11, 0}}, 20)));
  std::set<int> seen;
  takeUntil([&seen](const auto& m) {
    for (const proto::StatusReport& s : MessagesOf<proto::StatusReport>(m)) {
      // The hop count filters out reports queued before the hop set was applied. Those would carry
      // channel 6 and spoil the exact comparison below.
      if (s.RadioID == 0 && s.HopCount == 2) {
        seen.insert(s.Ch.Channel);
      }
    }
    return seen.size() == 2;
  });
  EXPECT_EQ(seen, (std::set<int>{1, 11}));
}

TEST_F(EmulatorLink, RunningRadioHearsTheWholeNeighbourhood) {
  start(lively());
  reader_->Send(proto::CmdSatRelayMsg(0, proto::CmdStartMsg()));
  // First frame-control byte: beacon, probe request and response, data, RTS, CTS, ACK.
  const std::set<int> kinds{0x80, 0x40, 0x50, 0x08, 0xB4, 0xC4, 0xD4};
  std::set<int> seen;
  takeUntil([&](const auto& m) {
    for (const proto::CapturedFrame& f : MessagesOf<proto::CapturedFrame>(m)) {
      seen.insert(f.MPDU.at(0));
      EXPECT_GE(f.RSSI, -95);
      EXPECT_LE(f.RSSI, -20);
    }
    // std::ranges::includes needs sorted input, which a std::set gives. Kinds beyond the seven
    // listed would be accepted.
    return std::ranges::includes(seen, kinds);
  });
  EXPECT_TRUE(std::ranges::includes(seen, kinds));
}

TEST_F(EmulatorLink, InjectedFramesAndReportsArriveAsSent) {
  start(quiet());
  const Bytes mpdu{0x80, 0x00, 0x01, 0x02};
  // Injected traffic is written even though no radio was started.
  emulator_->EmitCapturedFrame(3, mpdu, -40);
  const Bytes huge(proto::kMaxMpduSize + 10, 0x08);
  emulator_->EmitCapturedFrame(0, huge, -60);
  const proto::Incident incident{.RadioID = 1, .Reason = 2, .BSSID = {1, 2, 3, 4, 5, 6}, .Count = 3, .WindowS = 10};
  emulator_->EmitReport(incident);
  emulator_->EmitDeauthBurst(0);

  // One short frame, one long frame, one incident and a burst of twelve deauth frames make 15
  // messages, 14 of them frames.
  const std::vector<Tagged> got = takeUntil([](const auto& m) { return m.size() >= 15; });
  ASSERT_EQ(got.size(), 15U);
  const auto frames = MessagesOf<proto::CapturedFrame>(got);
  ASSERT_EQ(frames.size(), 14U);
  EXPECT_EQ(frames[0].RadioID, 3);
  EXPECT_EQ(frames[0].RSSI, -40);
  EXPECT_EQ(frames[0].MPDU, mpdu);
  EXPECT_EQ(frames[0].Ch, (proto::ChannelRef{1, 36, 0}));
  // Too long for one report: cut short and flagged so.
  EXPECT_EQ(frames[1].MPDU.size(), proto::kMaxMpduSize);
  EXPECT_TRUE(frames[1].Truncated());
  EXPECT_EQ(MessagesOf<proto::Incident>(got), std::vector<proto::Incident>{incident});
  for (std::size_t i = 2; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].MPDU.at(0), 0xC0);
    // A deauth frame is a 24-byte management header followed by a two-byte reason code.
    EXPECT_EQ(frames[i].MPDU.size(), 26U);
  }
  // The long frame and the burst of twelve all went to radio 0, and injected frames count as
  // captured: 1 + 12 = 13.
  EXPECT_EQ(emulator_->Radio(0).Captured, 13U);
}

TEST_F(EmulatorLink, LineCommandsSendChosenTraffic) {
  start(quiet());
  // Unusable lines change nothing.
  for (const std::string_view bad :
       {"frame 4 -40 80000102", "frame 1 -200 80000102", "frame 1 -40 8000zz", "frame 1 -40", "deauth x", "jump 1"}) {
    // In turn: a radio past the last id of 3, a signal level below what a signed byte holds,
    // digits that are not hex, a missing frame, a radio that is no number and an unknown word.
    EXPECT_FALSE(RunLineCommand(*emulator_, kMaxRadios, bad).has_value()) << bad;
  }
  // A blank line is accepted and sends nothing, and the carriage return on the next command is
  // ignored. So exactly 1 + 12 = 13 messages follow.
  ASSERT_TRUE(RunLineCommand(*emulator_, kMaxRadios, "  ").has_value());
  ASSERT_TRUE(RunLineCommand(*emulator_, kMaxRadios, "frame 1 -40 80000102\r").has_value());
  ASSERT_TRUE(RunLineCommand(*emulator_, kMaxRadios, "deauth 2").has_value());

  const auto frames = MessagesOf<proto::CapturedFrame>(takeUntil([](const auto& m) { return m.size() >= 13; }));
  ASSERT_EQ(frames.size(), 13U);
  EXPECT_EQ(frames[0].RadioID, 1);
  EXPECT_EQ(frames[0].RSSI, -40);
  EXPECT_EQ(frames[0].MPDU, (Bytes{0x80, 0x00, 0x01, 0x02}));
  EXPECT_EQ(frames[1].RadioID, 2);
  EXPECT_EQ(frames[1].MPDU.at(0), 0xC0);
}

TEST_F(EmulatorLink, ScheduledDeauthFloodHitsRunningRadiosOnTheTargetBand) {
  Options options = quiet();
  options.DeauthEvery = milliseconds(20);
  start(options);
  // Radio 1 shares the target's band; radio 2 does not.
  reader_->Send(proto::CmdSatRelayMsg(1, proto::CmdStartMsg()));
  // Radio 2 runs as well, on channel 36 of band 1. Its missing frames are therefore due to the
  // band and not to being idle.
  reader_->Send(proto::CmdSatRelayMsg(2, proto::CmdStartMsg()));
  // Random traffic is off, so every frame comes from the flood; 24 frames are two bursts of
  // twelve.
  const auto frames = MessagesOf<proto::CapturedFrame>(
      takeUntil([](const auto& m) { return MessagesOf<proto::CapturedFrame>(m).size() >= 24; }));
  ASSERT_GE(frames.size(), 24U);
  for (const proto::CapturedFrame& f : frames) {
    EXPECT_EQ(f.RadioID, 1);
    EXPECT_EQ(f.MPDU.at(0), 0xC0);
  }
}

TEST_F(EmulatorLink, FirmwareUpdateIsConfirmedStepByStep) {
  start(quiet());
  Bytes image(1000);
  for (std::size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<std::uint8_t>(i);
  }
  const ByteView img(image);
  reader_->Send(proto::CmdOtaBeginMsg(1, 1000, proto::Crc32(image)));
  reader_->Send(proto::CmdOtaDataMsg(1, 0, img.first(512)));
  // The offset equals the bytes sent so far. The second chunk holds the remaining 488, and 512 +
  // 488 = 1000 is the total in its confirmation.
  reader_->Send(proto::CmdOtaDataMsg(1, 512, img.subspan(512)));
  reader_->Send(proto::CmdOtaEndMsg(1));
  const auto reports = MessagesOf<proto::OtaStatus>(
      takeUntil([](const auto& m) { return MessagesOf<proto::OtaStatus>(m).size() >= 4; }));
  ASSERT_EQ(reports.size(), 4U);
  EXPECT_EQ(reports[0], (proto::OtaStatus{1, kOtaReceiving, 0, 1000, 0}));
  EXPECT_EQ(reports[1].Received, 512U);
  EXPECT_EQ(reports[2].Received, 1000U);
  EXPECT_EQ(reports[3], (proto::OtaStatus{1, kOtaComplete, 1000, 1000, 0}));

  // The four earlier reports were already taken, so the next one can only answer this abort, which
  // returns the finished radio to idle.
  reader_->Send(proto::CmdOtaAbortMsg(1));
  const auto aborted =
      MessagesOf<proto::OtaStatus>(takeUntil([](const auto& m) { return !MessagesOf<proto::OtaStatus>(m).empty(); }));
  ASSERT_EQ(aborted.size(), 1U);
  EXPECT_EQ(aborted[0].State, kOtaIdle);
}

// A misbehaving radio stays quiet where a healthy one confirms; a later
// command's reply shows that nothing came before it.
TEST_F(EmulatorLink, FirmwareQuirksWithholdConfirmations) {
  Options options = quiet();
  options.Ota = FirmwareQuirks{.AckBegin = false, .StallChunksAt = 512, .AckEnd = false};
  start(options);
  const Bytes image(1000, 0x42);
  const ByteView img(image);
  // The capability request is relayed to one radio so that a single reply ends the wait. Asked of
  // all four, the spare replies would stay queued and could end the next call too soon.
  const auto repliesUpToCaps = [&](const Bytes& cmd) {
    reader_->Send(cmd);
    reader_->Send(proto::CmdSatRelayMsg(0, proto::CmdGetCapsMsg()));
    return takeUntil([](const auto& m) { return !MessagesOf<proto::RadioCaps>(m).empty(); });
  };
  EXPECT_TRUE(
      MessagesOf<proto::OtaStatus>(repliesUpToCaps(proto::CmdOtaBeginMsg(2, 1000, proto::Crc32(image)))).empty());
  EXPECT_EQ(MessagesOf<proto::OtaStatus>(repliesUpToCaps(proto::CmdOtaDataMsg(2, 0, img.first(512)))).size(), 1U);
  EXPECT_TRUE(MessagesOf<proto::OtaStatus>(repliesUpToCaps(proto::CmdOtaDataMsg(2, 512, img.subspan(512)))).empty());
  EXPECT_TRUE(MessagesOf<proto::OtaStatus>(repliesUpToCaps(proto::CmdOtaEndMsg(2))).empty());
  // The stalled chunk was not counted, so the end command found 512 of 1000 bytes and failed. With
  // that report withheld, the state is read from the emulator itself.
  EXPECT_EQ(emulator_->Firmware(2).State, kOtaError);
  EXPECT_EQ(emulator_->Firmware(2).Received, 512U);
}

TEST_F(EmulatorLink, SilentDongleKeepsReadingButWritesNothing) {
  start(lively());
  reader_->Send(proto::CmdGetCapsMsg());
  // Waiting for these replies shows that the link worked before the silence, and that this request
  // was taken before sendAndWait starts counting.
  takeUntil([](const auto& m) { return MessagesOf<proto::RadioCaps>(m).size() >= 4; });
  emulator_->GoSilent();
  const std::uint64_t written = emulator_->BytesWritten();

  sendAndWait(proto::CmdGetCapsMsg());
  sendAndWait(proto::CmdStartMsg());
  barrier();
  // The start command took effect without a reply. A running radio with these options would
  // otherwise write frames, so the unchanged byte count below means something.
  EXPECT_TRUE(emulator_->Radio(0).Running);
  EXPECT_EQ(emulator_->BytesWritten(), written);
  waitForAllBytes();
  // Silence must not look like an unplugged dongle: the port is still open and the reader keeps
  // going.
  EXPECT_FALSE(reader_->Done().Raised());
}

TEST_F(EmulatorLink, SilentAfterAndUnplugAfterOptions) {
  Options options = lively();
  // Zero means silent from the start, so not even the first status report or a reply may be
  // written.
  options.SilentAfter = milliseconds(0);
  start(options);
  sendAndWait(proto::CmdGetCapsMsg());
  barrier();
  EXPECT_EQ(emulator_->BytesWritten(), 0U);

  Options unplugging = lively();
  unplugging.UnplugAfter = milliseconds(100);
  start(unplugging);
  EXPECT_TRUE(reader_->Done().WaitFor(std::chrono::seconds(5)));
  EXPECT_TRUE(WaitUntil([&] { return emulator_->Unplugged(); }));
}

TEST_F(EmulatorLink, NoiseAndCorruptFramesAreDroppedByTheHost) {
  Options options = quiet();
  options.Noise = true;
  options.CorruptEvery = 3;
  start(options);
  constexpr int kGreetings = 30;
  for (int i = 0; i < kGreetings; ++i) {
    // Each greeting brings four capability frames, so 30 of them give 120. Quiet options keep
    // status reports from changing that total.
    sendAndWait(proto::CmdGetCapsMsg());
  }
  // The last replies must be written before the byte counts are compared, or the wait could end
  // between two frames.
  barrier();
  waitForAllBytes();
  constexpr int kFrames = 4 * kGreetings;
  // Every third frame written was corrupted; noise adds bytes but no frames.
  EXPECT_EQ(reader_->C()->Size(), static_cast<std::size_t>(kFrames - kFrames / 3));
  // Eight bytes of framing surround each capability payload. Corrupting a frame keeps its length,
  // so anything beyond this product is noise.
  EXPECT_GT(emulator_->BytesWritten(), static_cast<std::uint64_t>(kFrames * (proto::kRadioCapsSize + 8)));
}

TEST_F(EmulatorLink, UnplugHangsUpTheHostAndDropsTheLink) {
  testing::TempDir dir;
  Options options = quiet();
  options.Link = dir / "ttyDONGLE";
  // Built by hand instead of through start, because the reader has to open the link and not the
  // terminal behind it.
  emulator_ = std::make_unique<DongleEmulator>(options);
  ASSERT_TRUE(emulator_->Start().has_value());
  EXPECT_EQ(std::filesystem::read_symlink(options.Link), emulator_->Path());
  reader_ = StartReader({options.Link.string()});
  sendAndWait(proto::CmdGetCapsMsg());

  emulator_->Unplug();
  EXPECT_TRUE(reader_->Done().WaitFor(std::chrono::seconds(2)));
  // is_symlink looks at the link itself. exists would follow it and call a leftover link missing
  // once its target is gone.
  EXPECT_FALSE(std::filesystem::is_symlink(options.Link));

  // Plugged in again: a new instance takes the same link, and a new reader
  // finds it there.
  DongleEmulator again(options);
  ASSERT_TRUE(again.Start().has_value());
  auto reader = StartReader({options.Link.string()});
  reader->Send(proto::CmdGetCapsMsg());
  const std::optional<Tagged> msg = NextMessage(*reader);
  ASSERT_TRUE(msg.has_value());
  EXPECT_TRUE(std::holds_alternative<proto::RadioCaps>(msg->Msg));
  // An orderly Stop removes the link just as Unplug does.
  again.Stop();
  EXPECT_FALSE(std::filesystem::exists(options.Link));
}

}  // namespace
}  // namespace marram::emulator
