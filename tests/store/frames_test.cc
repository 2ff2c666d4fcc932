/*
 * Checks how the store keeps frames: inserting them singly and in groups, listing them by radio,
 * trimming to the newest, walking a snapshot, and passing on engine errors. Tests write through
 * db_ and read listings back through Committed(). Listings run newest first, so the last frame
 * written sits at index 0, while a snapshot is walked oldest first. FrameAt builds small frames
 * known by their time stamp and Times reduces a listing to those stamps, so most expectations are
 * plain lists of numbers.
 */
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store.h"
#include "store_fixture.h"

namespace marram::store::testing {
namespace {

using ::testing::ElementsAre;

using FramesTest = StoreTest;

// Frames told apart by their time stamp.
Frame FrameAt(double ts, std::int64_t radioID = 0) {
  // Three bytes per frame, the last one taken from the time stamp. A test that knows only TS can
  // rebuild the expected MPDU, and the snapshot's byte total is 3 times its frame count.
  return {.TS = ts, .RadioID = radioID, .MPDU = {0x80, 0x00, static_cast<std::uint8_t>(ts)}};
}

std::vector<double> Times(const std::vector<Frame>& frames) {
  std::vector<double> times;
  times.reserve(frames.size());
  for (const Frame& frame : frames) {
    times.push_back(frame.TS);
  }
  return times;
}

TEST_F(FramesTest, EveryFieldRoundTrips) {
  // The bytes wrap at 256 (index 37 gives 259, stored as 3), so the payload holds zeros and high
  // bytes, which a text column or a cut at NUL would damage.
  Bytes mpdu(250);
  for (std::size_t i = 0; i < mpdu.size(); ++i) {
    mpdu[i] = static_cast<std::uint8_t>(i * 7);
  }
  const Frame written{
      .TS = 1700000000.123456,
      .DeviceTS = std::numeric_limits<std::uint64_t>::max() - 1,  // beyond SQLite's signed range
      .RadioID = 3,
      .Band = 2,
      .Channel = 233,
      .Width = 2,
      .RSSI = -87,
      .RateMCS = 11,
      .Flags = 0xa5,
      .Truncated = true,
      .MPDU = mpdu,
  };
  ASSERT_TRUE(db_->InsertFrame(written));
  ASSERT_TRUE(db_->InsertFrame({.TS = 2}));  // an empty MPDU

  // A radio of -1 means no filter. The limit of 10 is more than the two rows stored, and the full
  // frame, inserted first, comes back at index 1 behind the empty one.
  Result<std::vector<Frame>> read = Committed().ListRecentFramesByRadio(10, -1);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2U);
  const Frame& back = read->at(1);
  EXPECT_EQ(back.TS, written.TS);
  EXPECT_EQ(back.DeviceTS, written.DeviceTS);
  EXPECT_EQ(back.RadioID, 3);
  EXPECT_EQ(back.Band, 2);
  EXPECT_EQ(back.Channel, 233);
  EXPECT_EQ(back.Width, 2);
  EXPECT_EQ(back.RSSI, -87);
  EXPECT_EQ(back.RateMCS, 11);
  EXPECT_EQ(back.Flags, 0xa5);
  EXPECT_TRUE(back.Truncated);
  EXPECT_EQ(back.MPDU, mpdu);
  EXPECT_FALSE(read->at(0).Truncated);
  EXPECT_TRUE(read->at(0).MPDU.empty());

  // The raw connection looks past the store's own reader: mpdu_len must equal the real length, and
  // an empty MPDU must be stored as a zero-length blob, since typeof would say null for a NULL.
  sqlite::Database raw = RawConnection(path_);
  EXPECT_THAT(Column(raw, "SELECT mpdu_len || '|' || truncated || '|' || typeof(mpdu) FROM frames ORDER BY id"),
              ElementsAre("250|1|blob", "0|0|blob"));
}

// Frames go in several to a statement: groups of every size come back
// whole and in order.
TEST_F(FramesTest, FramesInsertedInGroupsKeepTheirOrderAndFields) {
  // The four calls below pass a full group, one frame, a full group again and the rest, 36 - 2 *
  // kFrameGroup frames. A subspan may not start past the end, so kFrameGroup can be at most 18
  // here; raise kFrames if the group grows beyond that.
  constexpr int kFrames = 37;
  std::vector<Frame> written;
  written.reserve(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    // Fields vary with different periods and factors, so a value bound to the wrong row or column
    // of a grouped statement shows up. Frame 0 has an empty MPDU, frame 36 has 36 bytes of value
    // 36.
    written.push_back({.TS = 100.0 + i,
                       .DeviceTS = static_cast<std::uint64_t>(i) * 1000,
                       .RadioID = i % 4,
                       .Channel = i,
                       .RSSI = -i,
                       .Flags = std::int64_t{i} * 3,
                       .Truncated = i % 5 == 0,
                       .MPDU = Bytes(static_cast<std::size_t>(i), static_cast<std::uint8_t>(i))});
  }
  const std::span<const Frame> all(written);
  ASSERT_TRUE(db_->InsertFrames(all.first(Writer::kFrameGroup)));
  ASSERT_TRUE(db_->InsertFrames(all.subspan(Writer::kFrameGroup, 1)));
  ASSERT_TRUE(db_->InsertFrames(all.subspan(Writer::kFrameGroup + 1, Writer::kFrameGroup)));
  ASSERT_TRUE(db_->InsertFrames(all.subspan(2 * Writer::kFrameGroup + 1)));

  Result<std::vector<Frame>> read = Committed().ListRecentFramesByRadio(100, -1);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    // The listing is newest first, so written[0] is matched with index 36 and written[36] with
    // index 0.
    const Frame& back = read->at(written.size() - 1 - i);
    const Frame& sent = written[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(back.TS, sent.TS);
    EXPECT_EQ(back.DeviceTS, sent.DeviceTS);
    EXPECT_EQ(back.RadioID, sent.RadioID);
    EXPECT_EQ(back.Channel, sent.Channel);
    EXPECT_EQ(back.RSSI, sent.RSSI);
    EXPECT_EQ(back.Flags, sent.Flags);
    EXPECT_EQ(back.Truncated, sent.Truncated);
    EXPECT_EQ(back.MPDU, sent.MPDU);
  }
}

// Odd stamps go to radio 1 and even ones to radio 0. The limit counts rows after the filter: two
// frames of radio 1 are 5 and 3, though the newest two overall are 6 and 5. Radio 0 is a real
// filter, unlike -1, and a radio without frames gives an empty list, not an error.
TEST_F(FramesTest, RecentFramesAreNewestFirstAndFilteredByRadio) {
  for (int i = 1; i <= 6; ++i) {
    ASSERT_TRUE(db_->InsertFrame(FrameAt(i, i % 2)));
  }
  EXPECT_THAT(Times(Committed().ListRecentFramesByRadio(4, -1).value()), ElementsAre(6, 5, 4, 3));
  EXPECT_THAT(Times(Committed().ListRecentFramesByRadio(2, 1).value()), ElementsAre(5, 3));
  EXPECT_THAT(Times(Committed().ListRecentFramesByRadio(10, 0).value()), ElementsAre(6, 4, 2));
  EXPECT_TRUE(Committed().ListRecentFramesByRadio(10, 3).value().empty());
  EXPECT_EQ(db_->CountFrames().value(), 6);
}

// With stored frames in the table, TrimFrames(keep) must leave remaining of them. A keep of zero
// or less removes nothing.
struct TrimCase {
  int stored;
  std::int64_t keep;
  int remaining;
};

class TrimFramesTest : public StoreTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(TrimFramesTest, KeepsTheNewest) {
  const TrimCase& trim = GetParam();
  for (int i = 0; i < trim.stored; ++i) {
    ASSERT_TRUE(db_->InsertFrame(FrameAt(i)));
  }
  ASSERT_TRUE(db_->TrimFrames(trim.keep));
  EXPECT_EQ(db_->CountFrames().value(), trim.remaining);
  // An empty listing has no front() or back(), so the case with nothing stored stops at the count.
  if (trim.remaining > 0) {
    // The survivors are the newest ones.
    EXPECT_EQ(Committed().ListRecentFramesByRadio(1, -1).value().front().TS, trim.stored - 1);
    Result<std::vector<Frame>> all = Committed().ListRecentFramesByRadio(trim.remaining, -1);
    // Stamps run from 0 to stored - 1, so the oldest survivor is stored - remaining: with 1500
    // stored and 1000 kept, that is 500.
    EXPECT_EQ(all->back().TS, trim.stored - trim.remaining);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimFramesTest,
                         ::testing::Values(TrimCase{10, 0, 10}, TrimCase{10, -5, 10}, TrimCase{999, 1000, 999},
                                           TrimCase{1500, 1000, 1000}, TrimCase{5, 1, 1}, TrimCase{0, 3, 0}),
                         [](const ::testing::TestParamInfo<TrimCase>& trim) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so a minus sign is spelled out: keep -5 of 10 becomes
                           // KeepMinus5Of10.
                           const std::int64_t keep = trim.param.keep;
                           return "Keep" + (keep < 0 ? "Minus" + std::to_string(-keep) : std::to_string(keep)) + "Of" +
                                  std::to_string(trim.param.stored);
                         });

TEST_F(FramesTest, IdsKeepGrowingAfterATrim) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(db_->InsertFrame(FrameAt(i)));
  }
  // Leaves the frames stamped 3 and 4; the one added next must be listed ahead of them.
  ASSERT_TRUE(db_->TrimFrames(2));
  ASSERT_TRUE(db_->InsertFrame(FrameAt(9)));
  EXPECT_THAT(Times(Committed().ListRecentFramesByRadio(10, -1).value()), ElementsAre(9, 4, 3));
}

TEST_F(FramesTest, SnapshotHoldsTheFramesOfItsMomentWhileTheWriterGoesOn) {
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(db_->InsertFrame(FrameAt(i)));
  }
  Result<std::unique_ptr<FrameSnapshot>> snapshot = Committed().SnapshotFrames();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ((*snapshot)->Frames(), 5);
  EXPECT_EQ((*snapshot)->MPDUBytes(), 15);

  // Neither waits for the other: the writer trims and adds, the snapshot
  // still walks what was stored when it was taken, oldest first.
  ASSERT_TRUE(db_->TrimFrames(1));
  ASSERT_TRUE(db_->InsertFrame(FrameAt(6)));
  ASSERT_TRUE(db_->Commit());
  std::vector<double> seen;
  ASSERT_TRUE((*snapshot)->Each([&](const Frame& frame) -> Status {
    seen.push_back(frame.TS);
    EXPECT_EQ(frame.MPDU, FrameAt(frame.TS).MPDU);
    return {};
  }));
  EXPECT_THAT(seen, ElementsAre(1, 2, 3, 4, 5));

  // A second walk starts again at the oldest frame. A failing callback ends it at once and its
  // error comes back from Each; frame 3 is still in seen because it is recorded before the
  // failure.
  seen.clear();
  Status stopped = (*snapshot)->Each([&](const Frame& frame) -> Status {
    seen.push_back(frame.TS);
    if (frame.TS == 3) {
      return Fail("disk full");
    }
    return {};
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().Message(), "disk full");
  EXPECT_THAT(seen, ElementsAre(1, 2, 3));

  // Once the snapshot is gone the store is fully usable, VACUUM too.
  snapshot->reset();
  EXPECT_TRUE(db_->Reset());
  EXPECT_EQ(Committed().SnapshotFrames().value()->Frames(), 0);
}

TEST_F(FramesTest, EngineErrorsComeBackUnchanged) {
  // The table is dropped through another connection while the store is open, so the next read and
  // the next write both fail inside SQLite. The text must be SQLite's own, with nothing put before
  // it.
  RawConnection(path_).Exec("DROP TABLE frames");
  Result<std::int64_t> count = db_->CountFrames();
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().Message(), "no such table: frames");
  Status inserted = db_->InsertFrame(FrameAt(1));
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().Message(), "no such table: frames");
}

}  // namespace
}  // namespace marram::store::testing
