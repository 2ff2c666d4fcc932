#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "store/db.h"
#include "store_fixture.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace marram::store::testing {
namespace {

using marram::testing::LogCapture;
using marram::testing::WaitUntil;

class WriteBatchTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    db_->EnableWriteBatching();
  }

  void InsertFrames(int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(db_->InsertFrame({.TS = static_cast<double>(i), .MPDU = Bytes(64, 0x11)}));
    }
  }

  // Frames as another connection on the file sees them.
  std::int64_t CommittedFrames() {
    SQLite::Database raw(path_, SQLite::OPEN_READONLY);
    return IntValue(raw, "SELECT COUNT(*) FROM frames");
  }
};

TEST_F(WriteBatchTest, BatchedWritesReachTheFileWithinTheFlushDeadline) {
  InsertFrames(100);
  ASSERT_TRUE(db_->UpsertAP({.BSSID = "aa:aa:aa:aa:aa:01", .SSID = "home", .TS = 1}));
  // The batch sees its own writes.
  EXPECT_EQ(db_->CountFrames().value(), 100);
  EXPECT_TRUE(WaitUntil([&] { return CommittedFrames() == 100; }, std::chrono::seconds(5)));
}

TEST_F(WriteBatchTest, AnyOtherOperationCommitsTheBatchFirst) {
  InsertFrames(10);
  ASSERT_TRUE(db_->ListAPs());
  // No waiting: the listing committed the batch before it ran.
  EXPECT_EQ(CommittedFrames(), 10);
}

TEST_F(WriteBatchTest, ResetCompactsWhileABatchIsOpen) {
  InsertFrames(10);
  ASSERT_TRUE(db_->Reset());
  EXPECT_EQ(db_->CountFrames().value(), 0);
  EXPECT_EQ(CommittedFrames(), 0);
}

TEST_F(WriteBatchTest, CloseCommits) {
  InsertFrames(10);
  ASSERT_TRUE(db_->Close());
  EXPECT_EQ(CommittedFrames(), 10);
}

// Makes every file write past offset 0 fail (EFBIG), as a full disk would,
// for as long as it lives.
class FileWritesFail {
 public:
  FileWritesFail() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{.rlim_cur = 0, .rlim_max = saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~FileWritesFail() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileWritesFail(const FileWritesFail&) = delete;
  FileWritesFail& operator=(const FileWritesFail&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(WriteBatchTest, AFailedCommitIsLoggedAndReturnedByTheNextWrite) {
  LogCapture log;
  {
    FileWritesFail full;
    InsertFrames(1);
    ASSERT_TRUE(log.WaitFor("WARNING: commit write batch: "));
  }
  Status next = db_->InsertFrame({.TS = 7});
  ASSERT_FALSE(next);
  EXPECT_TRUE(next.error().Message().starts_with("commit write batch: ")) << next.error().Message();
  ASSERT_NE(next.error().Cause(), nullptr);

  // Reported once; the store carries on.
  ASSERT_TRUE(db_->InsertFrame({.TS = 8}));
  Result<std::vector<Frame>> frames = db_->ListRecentFramesByRadio(10, -1);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 1U);
  EXPECT_EQ(frames->front().TS, 8);
  EXPECT_EQ(CommittedFrames(), 1);
}

// Many threads on one store: every write lands, whatever the interleaving.
class ConcurrentCallersTest : public StoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConcurrentCallersTest, AreSerialised) {
  if (GetParam()) {
    db_->EnableWriteBatching();
  }
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  {
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([this, t] {
        const std::string bssid = "aa:aa:aa:aa:aa:0" + std::to_string(t);
        for (int i = 0; i < kRounds; ++i) {
          EXPECT_TRUE(db_->InsertFrame({.TS = static_cast<double>(i), .RadioID = t, .MPDU = Bytes(32, 1)}));
          EXPECT_TRUE(db_->RollupFrame(bssid, 0, 6, -50, 60));
          EXPECT_TRUE(db_->UpsertAP({.BSSID = bssid, .SSID = "x", .TS = static_cast<double>(i)}));
          db_->FriendlyMatch(bssid, "x");
          db_->APGroupKey(bssid);
          EXPECT_TRUE(db_->ListAPs());
          EXPECT_TRUE(db_->CountFrames());
        }
      });
    }
  }
  EXPECT_EQ(db_->CountFrames().value(), kThreads * kRounds);
  Result<std::vector<AP>> aps = db_->ListAPs();
  ASSERT_TRUE(aps);
  ASSERT_EQ(aps->size(), static_cast<std::size_t>(kThreads));
  for (const AP& ap : *aps) {
    EXPECT_EQ(ap.Frames, kRounds);
  }
  Result<std::vector<AirtimeRow>> airtime = db_->ListAirtime(std::chrono::seconds(60), 60);
  ASSERT_TRUE(airtime);
  for (const AirtimeRow& row : *airtime) {
    EXPECT_EQ(row.Frames, kRounds);
  }
}

INSTANTIATE_TEST_SUITE_P(Batching, ConcurrentCallersTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& batching) { return batching.param ? "On" : "Off"; });

}  // namespace
}  // namespace marram::store::testing
