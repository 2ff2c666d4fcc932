// Keeping the frame table within its limit: a trim back to the newest frames
// once the table holds 5 % (at least one frame) more.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "test_frames.h"

namespace marram::ingest::testing {
namespace {

using TrimTest = PipelineTest;

struct TrimCase {
  std::int64_t maxFrames;
  std::int64_t slack;
};

class TrimBoundaryTest : public PipelineTest, public ::testing::WithParamInterface<TrimCase> {
 protected:
  // The device timestamp (the feeding order) of the oldest stored frame.
  std::uint64_t OldestStored() {
    Result<std::vector<store::Frame>> frames = Committed().ListRecentFramesByRadio(1000, -1);
    EXPECT_TRUE(frames && !frames->empty());
    return frames && !frames->empty() ? frames->back().DeviceTS : 0;
  }
};

TEST_P(TrimBoundaryTest, TrimsToTheNewestOnceTheSlackIsExceeded) {
  const auto [maxFrames, slack] = GetParam();
  ASSERT_TRUE(pipeline_->SetMaxFrames(maxFrames));
  for (std::int64_t i = 0; i < maxFrames + slack; ++i) {
    ASSERT_TRUE(Feed(Ack(kClient)));
  }
  EXPECT_EQ(StoredFrames(), maxFrames + slack);

  ASSERT_TRUE(Feed(Ack(kClient)));
  EXPECT_EQ(StoredFrames(), maxFrames);
  EXPECT_EQ(OldestStored(), static_cast<std::uint64_t>(slack + 1));

  // The count restarts at the limit: the next trim is a full slack later.
  for (std::int64_t i = 0; i < slack; ++i) {
    ASSERT_TRUE(Feed(Ack(kClient)));
  }
  EXPECT_EQ(StoredFrames(), maxFrames + slack);
  ASSERT_TRUE(Feed(Ack(kClient)));
  EXPECT_EQ(StoredFrames(), maxFrames);
}

// 5 % of 100 is 5; 5 % of 10 truncates to 0, which becomes 1; 5 % of 39 is
// 1.95, truncated to 1.
INSTANTIATE_TEST_SUITE_P(Limits, TrimBoundaryTest,
                         ::testing::Values(TrimCase{100, 5}, TrimCase{10, 1}, TrimCase{39, 1}, TrimCase{1, 1},
                                           TrimCase{40, 2}),
                         [](const ::testing::TestParamInfo<TrimCase>& c) {
                           return "Max" + std::to_string(c.param.maxFrames);
                         });

TEST_F(TrimTest, NoLimitNeverTrims) {
  for (const std::int64_t off : {0, -5}) {
    ASSERT_TRUE(pipeline_->SetMaxFrames(off));
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(Feed(Ack(kClient)));
    }
  }
  EXPECT_EQ(StoredFrames(), 60);
}

TEST_F(TrimTest, LargestLimitNeverTrims) {
  ASSERT_TRUE(pipeline_->SetMaxFrames(std::numeric_limits<std::int64_t>::max()));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Feed(Ack(kClient)));
  }
  EXPECT_EQ(StoredFrames(), 3);
}

// The count of frames already stored is where the limit starts from.
TEST_F(TrimTest, StartsFromTheFramesAlreadyStored) {
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(Feed(Ack(kClient)));
  }
  ASSERT_TRUE(pipeline_->SetMaxFrames(10));
  EXPECT_EQ(StoredFrames(), 12);
  ASSERT_TRUE(Feed(Ack(kClient)));
  EXPECT_EQ(StoredFrames(), 10);
}

TEST_F(TrimTest, SetMaxFramesReturnsTheCountError) {
  ASSERT_TRUE(db_->Close());
  const Status set = pipeline_->SetMaxFrames(10);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().Message(), "database is closed");
  EXPECT_TRUE(pipeline_->SetMaxFrames(0));
}

}  // namespace
}  // namespace marram::ingest::testing
