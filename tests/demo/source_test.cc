/*
 * Checks the simulated device's schedule, its command handling and its behaviour under a full or
 * closing queue. The fixture tests start no threads: they send encoded commands, call tick or
 * deauthBurst directly, and then empty the queue, so each message can be tied to a tick number.
 * The tests after the fixture use real threads, because there pacing and blocking are the subject.
 * In both cases the queue is the path by which messages reach the test, and a full queue makes the
 * emitter wait.
 */
#include "demo/source.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "demo/frames.h"
#include "proto/commands.h"
#include "serialio/tagged_helpers.h"
#include "support/wait.h"

namespace marram::demo {
namespace {

using proto::CapturedFrame;
using proto::ChannelRef;
using serialio::MessagesOf;
using serialio::Tagged;
using std::chrono::milliseconds;
using testing::WaitUntil;

// The production pace, but deauthentication bursts without the gaps, so a
// burst can be run in place.
Timing instantBursts() {
  Timing timing;
  timing.DeauthGap = milliseconds(0);
  return timing;
}

class SourceTest : public ::testing::Test {
 protected:
  std::vector<Tagged> drain() {
    std::vector<Tagged> out;
    // Stops at the first empty pop, which is enough because in the fixture tests everything is
    // emitted on the calling thread before drain runs.
    for (std::optional<Tagged> msg = queue_->TryPop(); msg.has_value(); msg = queue_->TryPop()) {
      out.push_back(std::move(*msg));
    }
    return out;
  }

  // What ticks `from` to `to` (inclusive) emit.
  std::vector<Tagged> ticks(std::uint64_t from, std::uint64_t to) {
    std::vector<Tagged> out;
    for (std::uint64_t t = from; t <= to; ++t) {
      source_.tick(t);
      // Emptying the queue after each tick keeps long runs below its capacity of 1000. If it
      // filled up, tick would wait for room on the very thread that is supposed to make it.
      for (Tagged& msg : drain()) {
        out.push_back(std::move(msg));
      }
    }
    return out;
  }

  // The status report of each radio from the next status tick.
  std::vector<proto::StatusReport> statuses() { return MessagesOf<proto::StatusReport>(ticks(9, 9)); }

  // Declared before source_, whose initializer uses it.
  std::shared_ptr<Source::Queue> queue_ = std::make_shared<Source::Queue>(1000);
  Source source_{queue_, instantBursts(), 7};
};

TEST_F(SourceTest, IdleDeviceAnswersTheGreetingAndReportsStatusOnly) {
  // Taken before Send, so it is a lower bound for the host timestamps of the answers.
  const double before = NowUnix();
  source_.Send(proto::CmdGetCapsMsg());
  const std::vector<Tagged> greeting = drain();
  ASSERT_EQ(greeting.size(), 4U);
  for (std::uint8_t id = 0; id < 4; ++id) {
    EXPECT_EQ(greeting[id].Port, "demo://simulated");
    EXPECT_GE(greeting[id].HostTS, before);
    EXPECT_EQ(std::get<proto::RadioCaps>(greeting[id].Msg),
              (proto::RadioCaps{.RadioID = id,
                                .BandMask = 3,
                                .Features = static_cast<std::uint8_t>(id == 0 ? 10 : 2),
                                .HwID = 0,
                                .MaxTxDBm = 20,
                                .FWMajor = 0,
                                .FWMinor = 1}));
  }

  // Twenty ticks (ten seconds): two rounds of status reports, nothing else.
  const std::vector<Tagged> msgs = ticks(0, 19);
  const auto reports = MessagesOf<proto::StatusReport>(msgs);
  // Equal counts here and in the next check prove that no other message type was emitted. Reports
  // come on ticks 9 and 19, one per radio, hence 2 * 4 = 8.
  ASSERT_EQ(msgs.size(), 8U);
  ASSERT_EQ(reports.size(), 8U);
  const ChannelRef tuning[] = {{0, 6, 0}, {0, 6, 0}, {1, 36, 0}, {1, 36, 0}};
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const proto::StatusReport& s = reports[i];
    EXPECT_EQ(s.RadioID, i % 4);
    EXPECT_EQ(s.Mode, 0);
    EXPECT_EQ(s.Ch, tuning[i % 4]);
    EXPECT_EQ(s.Country, "US");
    // At two ticks a second, tick 9 completes 5 seconds and tick 19 completes 10. The first four
    // reports belong to the earlier round.
    EXPECT_EQ(s.UptimeS, i < 4 ? 5U : 10U);
    EXPECT_EQ(s.FWMinor, 1);
  }
}

// Two odd-indexed and three even-indexed access points share a period of four ticks, so a whole
// period carries 2 + 3 = 5 beacons. In ticks 4 to 7 they fall on ticks 5 and 7.
TEST_F(SourceTest, AccessPointsBeaconEveryFourTicksOnTheirOwnRadio) {
  source_.Send(proto::CmdStartMsg());
  // Filters on the first frame octet, since probe traffic can fall on the same tick, as client 2's
  // does on tick 1.
  const auto beaconsOf = [](const std::vector<CapturedFrame>& frames) {
    std::vector<CapturedFrame> out;
    std::ranges::copy_if(frames, std::back_inserter(out), [](const CapturedFrame& f) { return f.MPDU[0] == 0x80; });
    return out;
  };
  EXPECT_TRUE(beaconsOf(MessagesOf<CapturedFrame>(ticks(0, 0))).empty());
  // Odd-indexed access points on ticks with t mod 4 = 1, even ones on t mod 4 = 3.
  const auto odd = beaconsOf(MessagesOf<CapturedFrame>(ticks(1, 1)));
  ASSERT_EQ(odd.size(), 2U);
  EXPECT_EQ(odd[0].MPDU, buildBeacon(kAPs[1]));
  EXPECT_EQ(odd[1].MPDU, buildBeacon(kAPs[3]));
  EXPECT_TRUE(beaconsOf(MessagesOf<CapturedFrame>(ticks(2, 2))).empty());
  const auto even = beaconsOf(MessagesOf<CapturedFrame>(ticks(3, 3)));
  ASSERT_EQ(even.size(), 3U);
  for (std::size_t i = 0; i < even.size(); ++i) {
    // The even ones come in table order: i = 0, 1, 2 selects access points 0, 2 and 4.
    const AP& ap = kAPs[2 * i];
    EXPECT_EQ(even[i].MPDU, buildBeacon(ap));
    EXPECT_EQ(even[i].RadioID, ap.RadioID);
    EXPECT_EQ(even[i].Ch, (ChannelRef{ap.Band, ap.Channel, 0}));
    EXPECT_EQ(even[i].Flags, 1);
    EXPECT_EQ(even[i].RateMCS, 0);
    // Both values are in microseconds, so the tolerance is ten seconds.
    EXPECT_NEAR(static_cast<double>(even[i].Timestamp), static_cast<double>(NowUnixMicros()), 10e6);
  }
  // Then again every four ticks.
  EXPECT_EQ(beaconsOf(MessagesOf<CapturedFrame>(ticks(4, 7))).size(), 5U);
}

// Clients 2, 1 and 0 probe when t mod 12 is 1, 6 and 11. Two of the three probes get one answer
// each, so a full period holds 3 + 2 = 5 probe frames, as ticks 12 to 23 show.
TEST_F(SourceTest, ClientsProbeEveryTwelveTicksAndMatchingAccessPointsAnswer) {
  source_.Send(proto::CmdStartMsg());
  const auto probeTraffic = [](const std::vector<Tagged>& msgs) {
    std::vector<CapturedFrame> out;
    for (const CapturedFrame& f : MessagesOf<CapturedFrame>(msgs)) {
      // 0x40 starts a probe request and 0x50 a probe response; beacons are left out.
      if (f.MPDU[0] == 0x40 || f.MPDU[0] == 0x50) {
        out.push_back(f);
      }
    }
    return out;
  };
  // Client 2 at t = 1: a probe on band 1 but channel 6, answered by access
  // point 1 on its own channel.
  const auto c2 = probeTraffic(ticks(0, 1));
  // The request comes first and its answer follows within the same tick.
  ASSERT_EQ(c2.size(), 2U);
  EXPECT_EQ(c2[0].MPDU, buildProbeRequest(kClients[2]));
  EXPECT_EQ(c2[0].Ch, (ChannelRef{1, 6, 0}));
  EXPECT_EQ(c2[1].MPDU, buildProbeResponse(kAPs[1], kClients[2].MAC));
  EXPECT_EQ(c2[1].Ch, (ChannelRef{1, 36, 0}));
  // Client 1 at t = 6: a wildcard probe that nobody answers.
  const auto c1 = probeTraffic(ticks(2, 6));
  ASSERT_EQ(c1.size(), 1U);
  EXPECT_EQ(c1[0].MPDU, buildProbeRequest(kClients[1]));
  EXPECT_EQ(c1[0].RadioID, 1);
  // Client 0 at t = 11: answered by access point 0 only, not by its 5 GHz
  // namesake nor by the evil twin.
  source_.switchOnEvilTwin();
  // Each range starts where the last one ended, so no tick is replayed and each range holds the
  // probe of a single client.
  const auto c0 = probeTraffic(ticks(7, 11));
  ASSERT_EQ(c0.size(), 2U);
  EXPECT_EQ(c0[0].MPDU, buildProbeRequest(kClients[0]));
  EXPECT_EQ(c0[1].MPDU, buildProbeResponse(kAPs[0], kClients[0].MAC));
  // And again twelve ticks later.
  EXPECT_EQ(probeTraffic(ticks(12, 23)).size(), 5U);
}

TEST_F(SourceTest, EvilTwinBeaconsOnceSwitchedOn) {
  source_.Send(proto::CmdStartMsg());
  const auto twinBeacons = [](const std::vector<Tagged>& msgs) {
    std::vector<CapturedFrame> out;
    for (const CapturedFrame& f : MessagesOf<CapturedFrame>(msgs)) {
      if (f.MPDU == buildBeacon(kEvilTwin)) {
        out.push_back(f);
      }
    }
    return out;
  };
  // The radios are already capturing during these two beacon periods, so the silence can only come
  // from the twin being off.
  EXPECT_TRUE(twinBeacons(ticks(0, 7)).empty());
  source_.switchOnEvilTwin();
  const auto twin = twinBeacons(ticks(8, 15));
  // Eight ticks are two periods of four, with one twin beacon in each.
  ASSERT_EQ(twin.size(), 2U);
  EXPECT_EQ(twin[0].RadioID, 0);
  EXPECT_EQ(twin[0].Ch, (ChannelRef{0, 6, 0}));
}

TEST_F(SourceTest, DeauthBurstOnlyWhileRadioZeroRuns) {
  source_.Send(proto::CmdSatRelayMsg(1, proto::CmdStartMsg()));
  // True means the burst was not cut short, not that frames went out: with radio 0 idle it emits
  // nothing and still returns true.
  EXPECT_TRUE(source_.deauthBurst());
  EXPECT_TRUE(drain().empty());

  source_.Send(proto::CmdSatRelayMsg(0, proto::CmdStartMsg()));
  EXPECT_TRUE(source_.deauthBurst());
  const auto frames = MessagesOf<CapturedFrame>(drain());
  ASSERT_EQ(frames.size(), 12U);
  for (const CapturedFrame& f : frames) {
    EXPECT_EQ(f.MPDU, buildDeauth(kAPs[0], kDeauthVictim));
    EXPECT_EQ(f.RadioID, 0);
    EXPECT_EQ(f.Ch, (ChannelRef{0, 6, 0}));
    // The range is -50 plus or minus 5.
    EXPECT_GE(f.RSSI, -55);
    EXPECT_LE(f.RSSI, -45);
  }
}

TEST_F(SourceTest, RelayedCommandsReachOneRadio) {
  source_.Send(proto::CmdStartMsg());
  source_.Send(proto::CmdSatRelayMsg(2, proto::CmdStopMsg()));
  // A relay naming radio 4 is ignored altogether.
  source_.Send(proto::CmdSatRelayMsg(4, proto::CmdStopMsg()));
  // Twelve ticks cover every beacon and probe slot once or more, so an absent radio is a stopped
  // one and not one whose turn has yet to come.
  std::set<int> capturing;
  for (const CapturedFrame& f : MessagesOf<CapturedFrame>(ticks(0, 11))) {
    capturing.insert(f.RadioID);
  }
  EXPECT_EQ(capturing, (std::set<int>{0, 1, 3}));
  const auto reports = statuses();
  ASSERT_EQ(reports.size(), 4U);
  // Mode is 1 while a radio captures and 0 while it is idle. Reports come in radio order, so the
  // index is the radio ID.
  EXPECT_THAT(std::vector<int>({reports[0].Mode, reports[1].Mode, reports[2].Mode, reports[3].Mode}),
              ::testing::ElementsAre(1, 1, 0, 1));

  // Every radio answers a relayed capability request.
  source_.Send(proto::CmdSatRelayMsg(3, proto::CmdGetCapsMsg()));
  EXPECT_EQ(MessagesOf<proto::RadioCaps>(drain()).size(), 4U);
}

TEST_F(SourceTest, ChannelCommandsAreCheckedForLength) {
  // k = 3 needs 12 bytes: three references after the count, then the dwell.
  const Bytes refs = {3, 0, 1, 0, 0, 6, 0, 0, 11, 0, 0xC8, 0x00};
  // One byte short of the 1 + 3 * 3 + 2 = 12 that three references need, so the whole command must
  // be dropped.
  source_.Send(proto::Encode(proto::CMD_SET_CHANNEL_SET, ByteView(refs).first(11)));
  // A channel reference takes three bytes; this payload has two.
  source_.Send(proto::Encode(proto::CMD_SET_CHANNEL, Bytes{1, 40}));
  for (const proto::StatusReport& s : statuses()) {
    EXPECT_EQ(s.HopCount, 0);
    // The initial tuning is still in place, so neither short command was applied in part.
    EXPECT_EQ(s.Ch.Channel, s.RadioID < 2 ? 6 : 36);
  }

  source_.Send(proto::CmdSatRelayMsg(1, proto::Encode(proto::CMD_SET_CHANNEL_SET, refs)));
  const auto hopping = statuses();
  EXPECT_EQ(hopping[1].HopCount, 3);
  // The dwell is little-endian: 0xC8, 0x00 is 200.
  EXPECT_EQ(hopping[1].HopDwellMs, 200);
  // Hopping begins on the first reference of the set.
  EXPECT_EQ(hopping[1].Ch, (ChannelRef{0, 1, 0}));
  EXPECT_EQ(hopping[0].HopCount, 0);

  // Pinning a channel leaves hopping; the command may arrive in pieces.
  const Bytes pin = proto::CmdSatRelayMsg(1, proto::CmdSetChannelMsg({1, 44, 1}));
  // Send has to keep an unfinished command between calls, since no single call here carries a
  // whole one.
  for (const std::uint8_t b : pin) {
    source_.Send(Bytes{b});
  }
  const auto pinned = statuses();
  EXPECT_EQ(pinned[1].HopCount, 0);
  EXPECT_EQ(pinned[1].Ch, (ChannelRef{1, 44, 1}));
}

TEST_F(SourceTest, RssiStaysWithinJitterAndBounds) {
  source_.Send(proto::CmdStartMsg());
  source_.switchOnEvilTwin();
  std::set<int> ap0;
  // Access point 0 beacons once in four ticks, which gives 300 samples in 1200 ticks, plenty for
  // eleven possible values to appear. The bounds inside the loop apply to frames from all senders.
  for (const CapturedFrame& f : MessagesOf<CapturedFrame>(ticks(0, 1199))) {
    ASSERT_GE(f.RSSI, -95);
    ASSERT_LE(f.RSSI, -20);
    if (f.MPDU == buildBeacon(kAPs[0])) {
      ap0.insert(f.RSSI);
    }
  }
  // Access point 0's RSSIBase is -45: every value of -50 to -40 turns up.
  EXPECT_EQ(ap0.size(), 11U);
  // The set is ordered, so its ends are the weakest and the strongest value. With eleven distinct
  // integers from -50 to -40, none is missing.
  EXPECT_EQ(*ap0.begin(), -50);
  EXPECT_EQ(*ap0.rbegin(), -40);
}

// The real threads at a fast pace: ticks, a deauthentication burst and the
// evil twin's appearance all come through the queue.
TEST(Source, ThreadsRunTheScheduleUntilClosed) {
  auto queue = std::make_shared<Source::Queue>(1000);
  Source source(queue,
                Timing{.Tick = milliseconds(1),
                       .DeauthEvery = milliseconds(30),
                       .DeauthGap = milliseconds(1),
                       .EvilTwinAfter = milliseconds(20)},
                1);
  // Sent before Start, so the radios already capture when the first tick runs.
  source.Send(proto::CmdStartMsg());
  ASSERT_TRUE(source.Start().has_value());
  int deauths = 0;
  bool twin = false;
  bool status = false;
  ASSERT_TRUE(WaitUntil([&] {
    // Polling also empties the queue, which keeps the source's threads from waiting for room.
    while (std::optional<Tagged> msg = queue->TryPop()) {
      if (const auto* f = std::get_if<CapturedFrame>(&msg->Msg)) {
        deauths += f->MPDU[0] == 0xC0 ? 1 : 0;
        // The flags latch, because the messages that set them are popped and will not be seen in a
        // later poll.
        twin = twin || f->MPDU == buildBeacon(kEvilTwin);
      }
      status = status || std::holds_alternative<proto::StatusReport>(msg->Msg);
    }
    // Twelve frames make one full burst.
    return deauths >= 12 && twin && status;
  }));
  source.Close();
  // Closing again must be harmless.
  source.Close();
}

TEST(Source, CloseCutsADeauthBurstShort) {
  auto queue = std::make_shared<Source::Queue>(1000);
  // With a gap of an hour, the burst emits its first frame and then waits; only Close can end it
  // within the test.
  Source source(queue, Timing{.DeauthGap = std::chrono::hours(1)}, 1);
  source.Send(proto::CmdStartMsg());
  std::optional<bool> finished;
  std::jthread burst([&] { finished = source.deauthBurst(); });
  // The first frame in the queue shows that the burst is under way, so Close interrupts it and
  // does not merely precede it.
  ASSERT_TRUE(WaitUntil([&] { return queue->Size() == 1; }));
  source.Close();
  burst.join();
  // Read only after the join, which orders the burst thread's write before this read. False
  // reports the interruption.
  EXPECT_EQ(finished, false);
  EXPECT_EQ(queue->Size(), 1U);
}

// A consumer that falls behind holds the simulation back instead of losing
// messages; Close releases a waiting emitter.
TEST(Source, EmittingWaitsForRoomUntilClosed) {
  // The greeting has four messages and the queue holds two, so Send has to block halfway.
  auto queue = std::make_shared<Source::Queue>(2);
  Source source(queue, Timing{}, 1);
  std::jthread greeting([&] { source.Send(proto::CmdGetCapsMsg()); });
  ASSERT_TRUE(WaitUntil([&] { return queue->Size() == 2; }));
  ASSERT_TRUE(queue->TryPop().has_value());
  // The pop made room for the third message. The queue is full again and the fourth is still
  // waiting.
  ASSERT_TRUE(WaitUntil([&] { return queue->Size() == 2; }));
  source.Close();
  greeting.join();
  // The waiting message is given up when the source closes, not pushed into the full queue.
  EXPECT_EQ(queue->Size(), 2U);
}

}  // namespace
}  // namespace marram::demo
