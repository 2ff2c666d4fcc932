// Database failures: the frame insert, the trim and the status write are
// returned to the caller; every other failed write is passed over.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "store/sqlite.h"
#include "test_frames.h"

namespace marram::ingest::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class StoreFailureTest : public PipelineTest {
 protected:
  // Runs `sql` through a second connection to the same file, once the
  // write batch is committed.
  void Exec(const std::string& sql) {
    ASSERT_TRUE(pipeline_->Commit());
    store::sqlite::Database raw(path_, store::sqlite::kOpenReadWrite);
    raw.Exec(sql);
  }
};

TEST_F(StoreFailureTest, FailedFrameInsertIsReturnedAndTheFrameGoesNoFurther) {
  Exec("DROP TABLE frames");
  const Status fed = Feed(Beacon(kAP, "home"));
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().Message(), "no such table: frames");
  EXPECT_THAT(sinks_.Types(), IsEmpty());
  EXPECT_TRUE(Committed().ListAPs().value().empty());
  // The radio still counts the frame it delivered.
  EXPECT_EQ(radios_.List().at(0).Frames, 1);
}

TEST_F(StoreFailureTest, ClosedStoreFailsEveryFrame) {
  ASSERT_TRUE(db_->Close());
  const Status fed = Feed(Ack(kClient));
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().Message(), "database is closed");
  EXPECT_THAT(sinks_.Types(), IsEmpty());
}

// A failed trim keeps the count above the limit, so the next frame tries
// again; the frame that hit the failure is stored but not decoded.
TEST_F(StoreFailureTest, FailedTrimIsReturnedAndRetriedWithTheNextFrame) {
  ASSERT_TRUE(pipeline_->SetMaxFrames(10));
  for (int i = 0; i < 11; ++i) {
    ASSERT_TRUE(Feed(Ack(kClient)));
  }
  Exec("CREATE TRIGGER keep_frames BEFORE DELETE ON frames BEGIN SELECT RAISE(FAIL, 'frames are kept'); END");
  sinks_.Clear();

  const Status fed = Feed(Ack(kClient));
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().Message(), "frames are kept");
  EXPECT_THAT(sinks_.Types(), IsEmpty());
  EXPECT_EQ(StoredFrames(), 12);

  Exec("DROP TRIGGER keep_frames");
  ASSERT_TRUE(Feed(Ack(kClient)));
  EXPECT_EQ(StoredFrames(), 10);
  EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame"));
}

TEST_F(StoreFailureTest, FailedStatusWriteIsReturnedAfterTheRadioIsPublished) {
  Exec("DROP TABLE radio_status");
  const Status dispatched = Dispatch(proto::StatusReport{.RadioID = 0, .Mode = 1, .Ch = {0, 6, 0}, .Country = "US"});
  ASSERT_FALSE(dispatched);
  EXPECT_EQ(dispatched.error().Message(), "no such table: radio_status");
  EXPECT_THAT(sinks_.Types(), ElementsAre("radio"));
  EXPECT_EQ(radios_.List().at(0).Mode, 1);
}

TEST_F(StoreFailureTest, FailedInventoryAndIncidentWritesAreSwallowed) {
  Exec("DROP TABLE aps; DROP TABLE clients; DROP TABLE incidents; DROP TABLE bssid_minutes");

  EXPECT_TRUE(Feed(Beacon(kAP, "home")));
  EXPECT_TRUE(Feed(ProbeRequest(kClient, "home")));
  EXPECT_TRUE(Dispatch(proto::Incident{.Reason = 0, .BSSID = kAP, .Count = 10, .WindowS = 10}));

  // The access point and client events are left out; the incident is still
  // published and handed on.
  EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame", "frame", "raw_frame", "incident", "wids"));
  EXPECT_EQ(StoredFrames(), 2);
}

}  // namespace
}  // namespace marram::ingest::testing
