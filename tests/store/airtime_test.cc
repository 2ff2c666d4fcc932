/*
 * Tests how single frames are rolled up into per-minute counts and how those are read back as
 * totals, histograms and time series. Each test feeds RollupFrame a BSSID, band, channel, RSSI and
 * time, then queries through Committed(). A frame belongs to the minute its time falls in, and a
 * window keeps or leaves out whole minutes by their start. Most tests use now = 1000 and a window
 * of 900 seconds, so the cutoff is 100 and the minute starting at 60 is out.
 */
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store.h"
#include "store_fixture.h"

namespace marram::store::testing {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;

using AirtimeTest = StoreTest;

constexpr const char* kBSSID = "aa:bb:cc:dd:ee:ff";

struct BinCase {
  std::int64_t rssi;
  int bin;
};

class RSSIBinTest : public StoreTest, public ::testing::WithParamInterface<BinCase> {};

TEST_P(RSSIBinTest, FallsIntoItsBin) {
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 6, GetParam().rssi, 1000));
  Result<std::vector<AirtimeRow>> rows = Committed().ListAirtime(seconds(900), 1000);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1U);
  std::array<std::int64_t, 8> expected{};
  // One frame must count in one bin and leave the other seven at zero. The checked at() throws if
  // a case names a bin outside 0 to 7.
  expected.at(GetParam().bin) = 1;
  EXPECT_EQ(rows->front().Histogram, expected);
}

// Bins 1 to 6 are 10 dB wide and include their lower edge: -100 and -91 share bin 1, while -90
// starts bin 2. Everything below -100 goes to bin 0, and everything from -40 up, even 10, to bin
// 7.
INSTANTIATE_TEST_SUITE_P(Edges, RSSIBinTest,
                         ::testing::Values(BinCase{-120, 0}, BinCase{-101, 0}, BinCase{-100, 1}, BinCase{-91, 1},
                                           BinCase{-90, 2}, BinCase{-71, 3}, BinCase{-61, 4}, BinCase{-51, 5},
                                           BinCase{-41, 6}, BinCase{-40, 7}, BinCase{-20, 7}, BinCase{10, 7}),
                         [](const ::testing::TestParamInfo<BinCase>& edge) {
                           // Test names may not contain a minus sign, so it is spelled out: -120
                           // in bin 0 becomes Minus120InH0.
                           const std::int64_t rssi = edge.param.rssi;
                           return (rssi < 0 ? "Minus" + std::to_string(-rssi) : std::to_string(rssi)) + "InH" +
                                  std::to_string(edge.param.bin);
                         });

TEST_F(AirtimeTest, SumsMinutesInsideTheWindow) {
  // 119.9 is in the minute starting at 60, before the cutoff 1000 - 900.
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 6, -50, 119.9));
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 6, -60, 120));
  // 179.5 still belongs to the minute starting at 120, so that row holds two frames with an RSSI
  // sum of -60 - 71 = -131.
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 6, -71, 179.5));
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 6, -40, 990));
  // The raw connection below is separate and sees only what has been committed.
  ASSERT_TRUE(db_->Commit());

  sqlite::Database raw = RawConnection(path_);
  EXPECT_THAT(Column(raw, "SELECT bucket || ':' || frames || ':' || rssi_sum FROM bssid_minutes ORDER BY bucket"),
              ElementsAre("60:1:-50", "120:2:-131", "960:1:-40"));

  Result<std::vector<AirtimeRow>> rows = Committed().ListAirtime(seconds(900), 1000);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1U);
  const AirtimeRow& row = rows->front();
  EXPECT_EQ(row.BSSID, kBSSID);
  EXPECT_EQ(row.Band, 0);
  EXPECT_EQ(row.Channel, 6);
  EXPECT_EQ(row.Frames, 3);
  // The mean comes from the sums of the minutes 120 and 960: (-131 - 40) / 3 = -57. The -50 frame
  // of minute 60 is in neither the sum nor the histogram.
  EXPECT_DOUBLE_EQ(row.AvgRSSI, -171.0 / 3);
  EXPECT_EQ(row.Histogram, (std::array<std::int64_t, 8>{0, 0, 0, 1, 0, 1, 0, 1}));

  // The fraction of `now` is dropped before the window is taken off.
  EXPECT_EQ(Committed().ListAirtime(seconds(900), 1020.9).value().front().Frames, 3);
  // 1020.9 counts as 1020, which puts the cutoff at 120 and still includes that minute. At 1021
  // the cutoff is 121, so only the frame in minute 960 is left.
  EXPECT_EQ(Committed().ListAirtime(seconds(900), 1021).value().front().Frames, 1);
}

TEST_F(AirtimeTest, KeepsBandsAndChannelsApartMostFramesFirst) {
  // Channel 6 exists on 2.4 GHz and on 6 GHz.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(db_->RollupFrame(kBSSID, 2, 6, -70, 500));
  }
  // 500 and 510 both fall in the minute starting at 480. The cutoff is 600 - 900 = -300, so the
  // window excludes nothing and the order depends on the counts alone.
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 6, -70, 500));
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 6, -70, 510));
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 11, -70, 500));

  Result<std::vector<AirtimeRow>> rows = Committed().ListAirtime(seconds(900), 600);
  ASSERT_TRUE(rows);
  std::vector<std::string> order;
  for (const AirtimeRow& row : *rows) {
    order.push_back(std::to_string(row.Band) + "/" + std::to_string(row.Channel) + "=" + std::to_string(row.Frames));
  }
  EXPECT_THAT(order, ElementsAre("2/6=3", "0/6=2", "0/11=1"));
}

// No data is a successful result with no rows, not an error.
TEST_F(AirtimeTest, AnEmptyWindowIsAnEmptyList) {
  Result<std::vector<AirtimeRow>> rows = Committed().ListAirtime(seconds(900), 1000);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());
  EXPECT_TRUE(Committed().ListAirtimeMinutes(seconds(900), 1000).value().empty());
}

TEST_F(AirtimeTest, MinutesSumAllBSSIDsPerBandAndChannelOldestFirst) {
  // The minute starting at 60 is before the cutoff 1000 - 900.
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 6, -50, 119.9));
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 6, -50, 990));
  // Another BSSID on the same band and channel adds to the same count, so minute 960 shows 2
  // frames for 0/6. Band 2 keeps its own row although the channel number is the same.
  ASSERT_TRUE(db_->RollupFrame("11:22:33:44:55:66", 0, 6, -50, 960));
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 2, 6, -50, 961));
  // Written last but listed first, as its minute starts at 120.
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 1, -50, 130));

  Result<std::vector<AirtimeMinute>> minutes = Committed().ListAirtimeMinutes(seconds(900), 1000);
  ASSERT_TRUE(minutes);
  std::vector<std::string> got;
  for (const AirtimeMinute& m : *minutes) {
    got.push_back(std::to_string(m.Minute) + ":" + std::to_string(m.Band) + "/" + std::to_string(m.Channel) + "=" +
                  std::to_string(m.Frames));
  }
  EXPECT_THAT(got, ElementsAre("120:0/1=1", "960:0/6=2", "960:2/6=1"));
}

TEST_F(AirtimeTest, SignalMinutesAreOneBSSIDsMeanRSSIPerMinuteOverEveryChannel) {
  // The minute starting at 60 is before the cutoff 1000 - 900.
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 6, -50, 119.9));
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 6, -60, 960));
  // Minute 960 averages its frames, not its channels: (-60 - 61 - 70) / 3 = -63.666667. Averaging
  // the two channel means would give -65.25.
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 6, -61, 970));
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 1, 36, -70, 975));  // moved channel within the minute
  ASSERT_TRUE(db_->RollupFrame("11:22:33:44:55:66", 0, 6, -20, 965));
  ASSERT_TRUE(db_->RollupFrame(kBSSID, 0, 6, -45, 130));

  Result<std::vector<SignalMinute>> minutes = Committed().ListSignalMinutes(kBSSID, seconds(900), 1000);
  ASSERT_TRUE(minutes);
  std::vector<std::string> got;
  for (const SignalMinute& m : *minutes) {
    got.push_back(std::to_string(m.Minute) + ":" + std::to_string(m.Frames) + "@" + std::to_string(m.AvgRSSI));
  }
  EXPECT_THAT(got, ElementsAre("120:1@-45.000000", "960:3@-63.666667"));
  // A BSSID without frames gives an empty list.
  EXPECT_TRUE(Committed().ListSignalMinutes("00:00:00:00:00:01", seconds(900), 1000).value().empty());
}

}  // namespace
}  // namespace marram::store::testing
