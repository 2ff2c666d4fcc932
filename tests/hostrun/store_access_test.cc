// The engine's store from the outside while it ingests: readers on other
// threads, operator writes handed to the dispatch loop, and frames the loop
// cannot follow counted as lost.

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "store/write_channel.h"

namespace marram::hostrun::testing {
namespace {

using StoreAccessTest = EngineTest;

// A beacon of access point `n`, so that the inventory changes under the
// readers.
Bytes beacon(std::uint8_t n) {
  Bytes f{0x80, 0x00, 0x00, 0x00};
  f.insert(f.end(), 6, 0xff);
  for (int i = 0; i < 2; ++i) {
    f.insert(f.end(), {0x02, 0x00, 0x00, 0x00, 0x00, n});
  }
  f.insert(f.end(), {static_cast<std::uint8_t>(n << 4), 0x00});  // sequence control
  f.insert(f.end(), 8, 0x00);                                    // timestamp
  f.insert(f.end(), {0x64, 0x00, 0x01, 0x00, 0x00, 0x03, 'n', 'e', 't'});
  return f;
}

// While frames stream in, readers on three threads list and count and the
// operator edits the allowlist: no read fails or waits for the capture, and
// every operator write is read back at once.
TEST_F(StoreAccessTest, ReadersAndOperatorWritesDuringIngest) {
  emulator::DongleEmulator& dongle = plugIn();
  Options options = serialOn(dongle.Path());
  startHost(options);
  store::Reader& reader = host_->Store().Read();

  std::atomic<bool> ingesting = true;
  // The radio stays at most a window of frames ahead of the host, so that a
  // slow machine paces the stream instead of losing frames.
  std::jthread radio([&] {
    constexpr std::int64_t kWindow = 500;
    for (std::int64_t n = 0; ingesting; ++n) {
      while (ingesting && n - host_->FrameCount() >= kWindow) {
        std::this_thread::yield();
      }
      dongle.EmitCapturedFrame(static_cast<std::uint8_t>(n % 4), beacon(static_cast<std::uint8_t>(n % 50)), -50);
    }
  });
  constexpr int kReaders = 3;
  std::vector<std::jthread> readers;
  readers.reserve(kReaders);
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      std::int64_t frames = 0;
      while (ingesting) {
        const Result<store::TableCounts> counts = reader.Counts();
        ASSERT_TRUE(counts) << counts.error().Message();
        EXPECT_GE(counts->Frames, frames);
        frames = counts->Frames;
        const auto aps = reader.ListAPs();
        ASSERT_TRUE(aps) << aps.error().Message();
        EXPECT_LE(aps->size(), 50U);
      }
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return reader.Counts().value().APs == 50; }));
  for (int i = 0; i < 30; ++i) {
    const std::string ssid = "office-" + std::to_string(i);
    const Result<std::int64_t> id = store::RunWrite(host_->Writes(), [&](store::Writer& w) {
      return w.AddFriendly({.SSID = ssid, .Added = static_cast<double>(i + 1)});
    });
    ASSERT_TRUE(id) << id.error().Message();
    const auto listed = reader.ListFriendly();
    ASSERT_TRUE(listed) << listed.error().Message();
    ASSERT_FALSE(listed->empty());
    EXPECT_EQ(listed->front().ID, *id);
    EXPECT_EQ(listed->front().SSID, ssid);
  }
  ingesting = false;
  readers.clear();
  radio.join();
  EXPECT_EQ(host_->Losses().Total(), 0U);
  EXPECT_EQ(log_.Count("WARNING: "), 0);
}

// The dispatch loop is held up while a flood arrives: the inbox and the
// reader's queue fill, further frames are dropped and counted, and once the
// loop goes on every frame sent is either handled or counted as lost.
TEST_F(StoreAccessTest, AFloodTheLoopCannotFollowIsCountedExactly) {
  emulator::DongleEmulator& dongle = plugIn();
  startHost(serialOn(dongle.Path()));
  barrier(dongle);

  std::promise<void> entered;
  std::promise<void> release;
  std::jthread holder([&] {
    (void)host_->Writes().Run([&](store::Writer&) {
      entered.set_value();
      release.get_future().wait();
    });
  });
  entered.get_future().wait();

  constexpr int kSent = 30000;
  for (int n = 0; n < kSent; ++n) {
    dongle.EmitCapturedFrame(static_cast<std::uint8_t>(n % 2), Bytes{0xd4, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6}, -40);
  }
  // Once everything sent has been read, what did not fit is dropped.
  ASSERT_TRUE(WaitUntil([&] { return host_->Stats().BytesRead == dongle.BytesWritten(); }));
  EXPECT_GT(host_->Losses().Total(), 0U);
  release.set_value();
  holder.join();

  ASSERT_TRUE(
      WaitUntil([&] { return host_->FrameCount() + static_cast<std::int64_t>(host_->Losses().Total()) == kSent; }));
  const std::uint64_t lost = host_->Losses().Total();
  EXPECT_GT(lost, 0U);
  EXPECT_EQ(host_->Losses().ByPort(), (std::vector<MessageLosses::PortLosses>{{dongle.Path(), lost}}));
  std::int64_t droppedByRadio = 0;
  for (const radios::Radio& radio : host_->Radios().List()) {
    droppedByRadio += radio.DroppedFrames;
  }
  EXPECT_EQ(droppedByRadio, static_cast<std::int64_t>(lost));
  // One line for the whole flood, not one per frame.
  EXPECT_EQ(log_.Count("WARNING: " + dongle.Path() + ": dispatch cannot keep up — 1 captured frames dropped so far"),
            1);
  EXPECT_EQ(log_.Count("dispatch cannot keep up"), 1);
  EXPECT_TRUE(WaitUntil([&] { return host_->Store().Read().Counts().value().Frames == host_->FrameCount(); }));
}

}  // namespace
}  // namespace marram::hostrun::testing
