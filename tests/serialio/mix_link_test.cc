// The office mix through a pseudo-terminal into a real Reader: frames go out
// only while radios run, and what the emulator counts as sent is exactly
// what the host receives, also when the host stops reading for a while.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "common/unique_fd.h"
#include "dongle-emulator/emulator.h"
#include "proto/commands.h"
#include "reader_helpers.h"
#include "support/wait.h"
#include "tagged_helpers.h"

namespace marram::emulator {
namespace {

using serialio::MessagesOf;
using serialio::StartReader;
using serialio::Tagged;
using std::chrono::milliseconds;
using testing::WaitUntil;

constexpr std::size_t kRingFrames = 8192;
// Making the ring and sending tens of thousands of frames may take a while
// in a sanitizer build.
constexpr milliseconds kDeadline{30000};
// Big enough that the reader never drops a message the test has not taken.
constexpr std::size_t kReaderCapacity = 1U << 20;

class MixLink : public ::testing::Test {
 protected:
  void start(std::optional<double> rate, std::optional<std::uint64_t> count) {
    Options options;
    options.StatusEvery = milliseconds(20);
    options.Mix = MixPlan{.Rate = rate, .Count = count, .RingFrames = kRingFrames};
    emulator_ = std::make_unique<DongleEmulator>(options);
    const Status started = emulator_->Start();
    ASSERT_TRUE(started.has_value()) << started.error().Message();
  }

  void read() { reader_ = StartReader({emulator_->Path()}, kReaderCapacity); }

  // Takes messages until `done` holds for all taken so far.
  bool takeUntil(const std::function<bool()>& done) {
    return WaitUntil(
        [&] {
          while (std::optional<Tagged> msg = reader_->C()->TryPop()) {
            got_.push_back(std::move(*msg));
          }
          return done();
        },
        kDeadline);
  }

  std::vector<proto::CapturedFrame> frames() const { return MessagesOf<proto::CapturedFrame>(got_); }

  // Sends a command and waits until the emulator has taken it.
  void command(const Bytes& frame) {
    const std::size_t before = emulator_->Commands().size();
    reader_->Send(frame);
    ASSERT_TRUE(WaitUntil([&] { return emulator_->Commands().size() > before; }));
  }

  // The mix has ended and the host has read every byte written.
  bool drained() const { return emulator_->Mix().Finished && reader_->BytesRead() == emulator_->BytesWritten(); }

  std::unique_ptr<DongleEmulator> emulator_;
  std::unique_ptr<serialio::Reader> reader_;
  std::vector<Tagged> got_;
};

TEST_F(MixLink, SendsTheCountOnlyOnceCaptureStarts) {
  start(std::nullopt, 5000);
  read();
  // Two rounds of status reports while no radio runs: no frame among them.
  ASSERT_TRUE(takeUntil([&] { return MessagesOf<proto::StatusReport>(got_).size() >= 8; }));
  EXPECT_TRUE(frames().empty());

  command(proto::CmdStartMsg());
  ASSERT_TRUE(takeUntil([&] { return drained() && frames().size() >= 5000; }));
  const MixTotals totals = emulator_->Mix();
  EXPECT_EQ(totals.Sent, 5000U);
  EXPECT_EQ(totals.Dropped, 0U);
  EXPECT_EQ(frames().size(), 5000U);
  std::set<int> radios;
  for (const proto::CapturedFrame& frame : frames()) {
    radios.insert(frame.RadioID);
    // The channel each radio was on when capture started.
    EXPECT_EQ(frame.Ch, emulator_->Radio(frame.RadioID).Ch);
  }
  EXPECT_EQ(radios, (std::set<int>{0, 1, 2, 3}));
}

TEST_F(MixLink, OnlyRunningRadiosCaptureAndStoppingPausesTheMix) {
  start(20000, std::nullopt);
  read();
  command(proto::CmdSatRelayMsg(0, proto::CmdStartMsg()));
  command(proto::CmdSatRelayMsg(2, proto::CmdStartMsg()));
  ASSERT_TRUE(takeUntil([&] { return frames().size() >= 500; }));
  for (const proto::CapturedFrame& frame : frames()) {
    EXPECT_TRUE(frame.RadioID == 0 || frame.RadioID == 2) << "radio " << int(frame.RadioID);
  }

  command(proto::CmdStopMsg());
  // Radio 0 reports itself stopped only after the stop; the frames written
  // before it all come ahead of that report.
  const auto stoppedReport = [](const Tagged& t) {
    const auto* status = std::get_if<proto::StatusReport>(&t.Msg);
    return status != nullptr && status->RadioID == 0 && status->Mode == 0;
  };
  ASSERT_TRUE(takeUntil([&] { return std::ranges::count_if(got_, stoppedReport) >= 2; }));
  const auto firstStopped = std::ranges::find_if(got_, stoppedReport);
  EXPECT_TRUE(MessagesOf<proto::CapturedFrame>(std::vector<Tagged>(firstStopped, got_.end())).empty());

  const std::size_t before = frames().size();
  command(proto::CmdStartMsg());
  ASSERT_TRUE(takeUntil([&] { return frames().size() >= before + 500; }));
}

TEST_F(MixLink, AHostThatStopsReadingLosesOnlyFramesCountedAsDropped) {
  constexpr std::uint64_t kCount = 60000;
  start(100000, kCount);
  // A host that starts capture and then reads nothing.
  const UniqueFd stalled(::open(emulator_->Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(stalled.Valid());
  const Bytes startCapture = proto::CmdStartMsg();
  ASSERT_EQ(::write(stalled.Get(), startCapture.data(), startCapture.size()),
            static_cast<ssize_t>(startCapture.size()));
  ASSERT_TRUE(WaitUntil([&] { return emulator_->Mix().Dropped > 0; }, kDeadline));

  read();
  ASSERT_TRUE(takeUntil([&] { return drained(); }));
  const MixTotals totals = emulator_->Mix();
  EXPECT_EQ(totals.Sent + totals.Dropped, kCount);
  EXPECT_EQ(frames().size(), totals.Sent);
  // The radios report the drops as a full buffer's.
  std::map<int, std::uint32_t> droppedByRadio;
  EXPECT_TRUE(takeUntil([&] {
    for (const proto::StatusReport& status : MessagesOf<proto::StatusReport>(got_)) {
      droppedByRadio[status.RadioID] = status.DroppedBuf;
    }
    return std::accumulate(droppedByRadio.begin(), droppedByRadio.end(), std::uint64_t{0},
                           [](std::uint64_t sum, const auto& entry) { return sum + entry.second; }) == totals.Dropped;
  }));
}

}  // namespace
}  // namespace marram::emulator
