// The pace of the store's write batch: committed once it holds enough
// frames, and due for a commit a fixed time after it began.

#include <chrono>

#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "test_frames.h"

namespace marram::ingest::testing {
namespace {

class BatchTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    pipeline_ = std::make_unique<Pipeline>(
        Pipeline::State{.Store = *db_, .Radios = radios_, .Detect = detectors_, .Dedupe = dedupe_}, sinks_.All(),
        [this] { return now_; }, BatchPolicy{.Frames = 3, .Age = std::chrono::minutes(5)});
  }

  std::int64_t FramesReadersSee() { return store_->Read().Counts().value().Frames; }
};

TEST_F(BatchTest, AFullBatchIsCommittedByTheFrameThatFillsIt) {
  EXPECT_FALSE(pipeline_->CommitDue().has_value());
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(Feed(Ack(kClient)));
  ASSERT_TRUE(Feed(Ack(kClient)));
  EXPECT_EQ(FramesReadersSee(), 0);
  ASSERT_TRUE(pipeline_->CommitDue().has_value());
  EXPECT_GE(*pipeline_->CommitDue(), before + std::chrono::minutes(5));

  ASSERT_TRUE(Feed(Ack(kClient)));
  EXPECT_EQ(FramesReadersSee(), 3);
  EXPECT_FALSE(pipeline_->CommitDue().has_value());
}

// Reports are written in the batch too, but only frames fill it.
TEST_F(BatchTest, ReportsOpenABatchThatOnlyTimeCommits) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(Dispatch(proto::StatusReport{.RadioID = 0, .Mode = 1, .Ch = {0, 6, 0}, .Country = "US"}));
  }
  ASSERT_TRUE(pipeline_->CommitDue().has_value());
  ASSERT_TRUE(pipeline_->Commit());
  EXPECT_FALSE(pipeline_->CommitDue().has_value());
  EXPECT_FALSE(db_->BatchOpen());
}

}  // namespace
}  // namespace marram::ingest::testing
