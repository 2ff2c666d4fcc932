#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "failing_writes.h"
#include "store/store.h"
#include "store_fixture.h"
#include "support/wait.h"

namespace marram::store::testing {
namespace {

class WriteBatchTest : public StoreTest {
 protected:
  void SetUp() override {
    InstallFailingWrites();
    StoreTest::SetUp();
  }

  void InsertFrames(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(db_->InsertFrame({.TS = static_cast<double>(i), .MPDU = Bytes(64, 0x11)}));
    }
  }

  // Frames as another connection on the file sees them.
  std::int64_t CommittedFrames() {
    sqlite::Database raw(path_, sqlite::kOpenReadOnly);
    return IntValue(raw, "SELECT COUNT(*) FROM frames");
  }
};

TEST_F(WriteBatchTest, CaptureWritesReachReadersWhenCommitted) {
  InsertFrames(100);
  ASSERT_TRUE(db_->UpsertAP({.BSSID = "aa:aa:aa:aa:aa:01", .SSID = "home", .TS = 1}));
  ASSERT_TRUE(db_->RollupFrame("aa:aa:aa:aa:aa:01", 0, 6, -50, 61));
  EXPECT_TRUE(db_->BatchOpen());
  // The writer sees its own batch; readers see nothing of it yet.
  EXPECT_EQ(db_->CountFrames().value(), 100);
  EXPECT_EQ(store_->Read().Counts()->Frames, 0);
  EXPECT_TRUE(store_->Read().ListAPs()->empty());
  EXPECT_TRUE(store_->Read().ListAirtime(std::chrono::seconds(60), 100)->empty());

  const std::uint64_t before = store_->Read().InventoryVersion();
  ASSERT_TRUE(db_->Commit());
  EXPECT_FALSE(db_->BatchOpen());
  EXPECT_EQ(CommittedFrames(), 100);
  EXPECT_EQ(store_->Read().ListAPs()->size(), 1U);
  EXPECT_EQ(store_->Read().ListAirtime(std::chrono::seconds(60), 100)->size(), 1U);
  EXPECT_GT(store_->Read().InventoryVersion(), before);
}

// The sightings of one batch are folded in memory and written once; the
// rows must be exactly those that writing each sighting would have left,
// across batches and across a reopening (when nothing is cached).
TEST_F(WriteBatchTest, FoldedRowsEqualRowsWrittenSightingBySighting) {
  const std::string bssid = "aa:aa:aa:aa:aa:02";
  EXPECT_EQ(
      db_->UpsertAP({.BSSID = bssid, .Vendor = "v1", .SSID = "cafe", .Channel = 1, .RSSI = -70, .TS = 10})->Frames, 1);
  ASSERT_TRUE(db_->UpsertAP({.BSSID = bssid, .Vendor = "v1", .SSID = "", .Channel = 6, .RSSI = -40, .TS = 11}));
  ASSERT_TRUE(db_->Commit());
  ASSERT_TRUE(db_->UpsertClient({.MAC = "02:00:00:00:00:01", .SSID = "cafe", .RSSI = -60, .TS = 10}));
  ASSERT_TRUE(db_->UpsertClient({.MAC = "02:00:00:00:00:01", .Wildcard = true, .RSSI = -80, .TS = 12}));
  ASSERT_TRUE(db_->Close());

  store_ = MustOpen(path_);
  db_ = &store_->Write();
  const Result<AP> third =
      db_->UpsertAP({.BSSID = bssid, .Vendor = "v2", .SSID = "cafe2", .Channel = 11, .RSSI = -90, .TS = 12});
  ASSERT_TRUE(third);
  const Result<Client> client = db_->UpsertClient({.MAC = "02:00:00:00:00:01", .SSID = "bar", .RSSI = -70, .TS = 13});
  ASSERT_TRUE(client);
  ASSERT_TRUE(db_->RollupFrame(bssid, 0, 6, -45, 61));
  ASSERT_TRUE(db_->RollupFrame(bssid, 0, 6, -95, 62));
  ASSERT_TRUE(db_->Commit());
  ASSERT_TRUE(db_->RollupFrame(bssid, 0, 6, -45, 63));

  const AP stored = Committed().ListAPs().value().at(0);
  EXPECT_EQ(stored.Vendor, "v2");
  EXPECT_EQ(stored.SSID, "cafe2");
  EXPECT_EQ(stored.Channel, 11);
  EXPECT_EQ(stored.RSSI, -40);
  EXPECT_EQ(stored.FirstSeen, 10);
  EXPECT_EQ(stored.TS, 12);
  EXPECT_EQ(stored.Frames, 3);
  // What the upsert returned is what was stored.
  EXPECT_EQ(third->Frames, stored.Frames);
  EXPECT_EQ(third->RSSI, stored.RSSI);
  EXPECT_EQ(third->FirstSeen, stored.FirstSeen);

  const Client station = Committed().ListClients().value().at(0);
  EXPECT_EQ(station.SSID, "bar");
  EXPECT_EQ(station.WildcardProbes, 1);
  EXPECT_EQ(station.DirectedProbes, 2);
  EXPECT_EQ(station.RSSI, -60);
  EXPECT_EQ(station.FirstSeen, 10);
  EXPECT_EQ(client->DirectedProbes, station.DirectedProbes);

  const AirtimeRow airtime = Committed().ListAirtime(std::chrono::seconds(60), 100).value().at(0);
  EXPECT_EQ(airtime.Frames, 3);
  EXPECT_EQ(airtime.AvgRSSI, -185.0 / 3);
  EXPECT_EQ(airtime.Histogram, (std::array<std::int64_t, 8>{0, 1, 0, 0, 0, 0, 2, 0}));
}

TEST_F(WriteBatchTest, OperatorWritesCommitTheBatchAndAreReadAtOnce) {
  InsertFrames(10);
  const Result<std::int64_t> id = db_->AddFriendly({.SSID = "office"});
  ASSERT_TRUE(id);
  EXPECT_FALSE(db_->BatchOpen());
  EXPECT_EQ(CommittedFrames(), 10);
  EXPECT_EQ(store_->Read().ListFriendly()->size(), 1U);
  EXPECT_TRUE(db_->Lists().FriendlyMatch("aa:aa:aa:aa:aa:03", "office").Matched);

  ASSERT_TRUE(db_->MergeAPGroups("aa:aa:aa:aa:aa:03", "aa:aa:aa:aa:aa:04", 5));
  EXPECT_EQ(db_->Lists().APGroupKey("aa:aa:aa:aa:aa:04"), "grp:aa:aa:aa:aa:aa:03");
  ASSERT_TRUE(db_->RemoveFriendlyByID(*id));
  EXPECT_FALSE(db_->Lists().FriendlyMatch("aa:aa:aa:aa:aa:03", "office").Matched);
  EXPECT_TRUE(store_->Read().ListFriendly()->empty());
}

TEST_F(WriteBatchTest, ResetWhileABatchIsOpenForgetsItsRows) {
  InsertFrames(10);
  ASSERT_TRUE(db_->UpsertAP({.BSSID = "aa:aa:aa:aa:aa:05", .TS = 1}));
  ASSERT_TRUE(db_->RollupFrame("aa:aa:aa:aa:aa:05", 0, 6, -50, 1));
  ASSERT_TRUE(db_->Reset());
  EXPECT_EQ(db_->CountFrames().value(), 0);
  EXPECT_TRUE(store_->Read().ListAPs()->empty());
  EXPECT_TRUE(store_->Read().ListAirtime(std::chrono::seconds(60), 10)->empty());
  // The next sighting starts a new row.
  EXPECT_EQ(db_->UpsertAP({.BSSID = "aa:aa:aa:aa:aa:05", .TS = 2})->Frames, 1);
}

TEST_F(WriteBatchTest, CloseCommits) {
  InsertFrames(10);
  ASSERT_TRUE(db_->Close());
  EXPECT_EQ(CommittedFrames(), 10);
  Status after = db_->InsertFrame({.TS = 1});
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().Message(), "database is closed");
}

TEST_F(WriteBatchTest, AFailedCommitLosesTheBatchAndTheWriterCarriesOn) {
  ASSERT_TRUE(db_->UpsertAP({.BSSID = "aa:aa:aa:aa:aa:06", .TS = 1}));
  ASSERT_TRUE(db_->Commit());
  ASSERT_TRUE(db_->UpsertAP({.BSSID = "aa:aa:aa:aa:aa:06", .TS = 2}));
  InsertFrames(1);
  {
    FileWritesFail full;
    Status committed = db_->Commit();
    ASSERT_FALSE(committed);
    EXPECT_TRUE(committed.error().Message().starts_with("commit write batch: ")) << committed.error().Message();
    ASSERT_NE(committed.error().Cause(), nullptr);
  }
  EXPECT_FALSE(db_->BatchOpen());
  // The lost sighting is forgotten in memory too: the row goes on from what
  // the table holds.
  EXPECT_EQ(db_->UpsertAP({.BSSID = "aa:aa:aa:aa:aa:06", .TS = 3})->Frames, 2);
  ASSERT_TRUE(db_->InsertFrame({.TS = 8}));
  Result<std::vector<Frame>> frames = Committed().ListRecentFramesByRadio(10, -1);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 1U);
  EXPECT_EQ(frames->front().TS, 8);
  EXPECT_EQ(store_->Read().ListAPs()->at(0).Frames, 2);
}

// A group of frames goes in with one statement: whole, or not at all.
TEST_F(WriteBatchTest, AGroupOfFramesIsInsertedWholeOrNotAtAll) {
  RawConnection(path_).Exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON frames WHEN NEW.ts = 3 BEGIN SELECT RAISE(ABORT, 'frames refused'); END");
  std::vector<Frame> group(Writer::kFrameGroup);
  for (std::size_t i = 0; i < group.size(); ++i) {
    group[i].TS = static_cast<double>(i);
  }
  Status refused = db_->InsertFrames(group);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "frames refused");
  EXPECT_EQ(db_->CountFrames().value(), 0);

  group[3].TS = 30;
  ASSERT_TRUE(db_->InsertFrames(group));
  EXPECT_EQ(db_->CountFrames().value(), static_cast<std::int64_t>(Writer::kFrameGroup));

  group.emplace_back();
  EXPECT_FALSE(db_->InsertFrames(group));
  EXPECT_FALSE(db_->InsertFrames({}));
  ASSERT_TRUE(db_->Commit());
  EXPECT_EQ(CommittedFrames(), static_cast<std::int64_t>(Writer::kFrameGroup));
}

// The writer commits batch after batch while readers on other threads list,
// count and walk snapshots: nobody waits for "database is locked", every
// read is consistent in itself and sees a growing table.
TEST_F(WriteBatchTest, ReadersOnOtherThreadsNeverWaitForTheWriter) {
  constexpr int kBatches = 200;
  constexpr int kFramesPerBatch = 20;
  constexpr int kReaders = 3;
  std::atomic<bool> writing = true;
  std::vector<std::jthread> readers;
  readers.reserve(kReaders);
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      std::int64_t seen = 0;
      while (writing) {
        const Result<TableCounts> counts = store_->Read().Counts();
        ASSERT_TRUE(counts) << counts.error().Message();
        EXPECT_GE(counts->Frames, seen);
        seen = counts->Frames;
        EXPECT_EQ(counts->Frames % kFramesPerBatch, 0);  // whole batches only
        const auto aps = store_->Read().ListAPs();
        ASSERT_TRUE(aps) << aps.error().Message();
        auto snapshot = store_->Read().SnapshotFrames();
        ASSERT_TRUE(snapshot) << snapshot.error().Message();
        std::int64_t walked = 0;
        ASSERT_TRUE((*snapshot)->Each([&](const Frame&) -> Status {
          ++walked;
          return {};
        }));
        EXPECT_EQ(walked, (*snapshot)->Frames());
      }
    });
  }
  for (int batch = 0; batch < kBatches; ++batch) {
    InsertFrames(kFramesPerBatch);
    ASSERT_TRUE(db_->UpsertAP({.BSSID = "aa:aa:aa:aa:aa:07", .TS = static_cast<double>(batch)}));
    ASSERT_TRUE(db_->Commit());
  }
  writing = false;
  readers.clear();
  EXPECT_EQ(store_->Read().Counts()->Frames, kBatches * kFramesPerBatch);
  EXPECT_EQ(store_->Read().ListAPs()->at(0).Frames, kBatches);
}

// The log is copied back into the database file while the writer stays open
// and idle (by the checkpointer's thread, not by a later commit), and the
// writer closes cleanly after it.
TEST_F(WriteBatchTest, TheLogIsCopiedBackWhileTheWriterIsIdle) {
  // Well past the checkpoint size of 256 pages of 16 KiB.
  constexpr int kFrames = 5000;
  constexpr std::uintmax_t kFrameBytes = 2000;
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_TRUE(db_->InsertFrame({.TS = static_cast<double>(i), .MPDU = Bytes(kFrameBytes, 0x22)}));
  }
  ASSERT_TRUE(db_->Commit());
  EXPECT_TRUE(marram::testing::WaitUntil([&] { return std::filesystem::file_size(path_) > kFrames * kFrameBytes; }));
  ASSERT_TRUE(store_->Close());
  EXPECT_EQ(CommittedFrames(), kFrames);
}

}  // namespace
}  // namespace marram::store::testing
