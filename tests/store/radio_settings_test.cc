/*
 * Checks the settings and status kept per radio: a second write for the same radio replaces the
 * first and leaves other radios alone. Status is read back as text over a second connection, roles
 * through the reader after a commit, and channels through the writer. The last test plants hop
 * lists by hand to show how malformed text is read.
 */
#include <cstdint>
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store.h"
#include "store_fixture.h"

namespace marram::store::testing {
namespace {

using ::testing::ElementsAre;

using RadioSettingsTest = StoreTest;

TEST_F(RadioSettingsTest, StatusIsReplacedPerRadio) {
  RadioStatus status{.RadioID = 2,
                     .Port = "/dev/ttyACM0",
                     .Mode = 1,
                     .Band = 1,
                     .Channel = 36,
                     .Country = "DE",
                     .UptimeS = 100,
                     .Captured = 5000,
                     .DroppedCRC = 3,
                     .DroppedBuf = 4,
                     .FWMajor = 2,
                     .FWMinor = 7,
                     .LastSeen = 1700000000.5};
  ASSERT_TRUE(db_->UpsertRadioStatus(status));
  status.Channel = 40;
  // An empty country must overwrite "DE" rather than count as not given; it shows as two adjacent
  // bars in the expected row.
  status.Country = "";
  status.LastSeen = 1700000001.25;
  ASSERT_TRUE(db_->UpsertRadioStatus(status));
  ASSERT_TRUE(db_->UpsertRadioStatus({.RadioID = 0, .Port = "/dev/ttyACM1"}));
  // The second connection sees only committed rows.
  ASSERT_TRUE(db_->Commit());

  sqlite::Database raw = RawConnection(path_);
  // In SQLite, || with a NULL operand yields NULL, so a single NULL column would lose the whole
  // line. Radio 0's row shows that fields left unset are stored as 0 or empty text.
  EXPECT_THAT(
      Column(raw,
             "SELECT radio_id || '|' || port || '|' || mode || '|' || band || '|' || channel || '|' || "
             "country || '|' || uptime_s || '|' || captured || '|' || dropped_crc || '|' || dropped_buf || "
             "'|' || fw_major || '|' || fw_minor || '|' || last_seen FROM radio_status ORDER BY radio_id"),
      ElementsAre("0|/dev/ttyACM1|0|0|0||0|0|0|0|0|0|0.0", "2|/dev/ttyACM0|1|1|40||100|5000|3|4|2|7|1700000001.25"));
}

TEST_F(RadioSettingsTest, RolesAreSetPerRadio) {
  ASSERT_TRUE(db_->SetRadioRole(0, "capture"));
  ASSERT_TRUE(db_->SetRadioRole(3, "idle"));
  ASSERT_TRUE(db_->SetRadioRole(0, "wids"));
  EXPECT_EQ(Committed().RadioRoles().value(), (std::map<std::int64_t, std::string>{{0, "wids"}, {3, "idle"}}));
}

TEST_F(RadioSettingsTest, ChannelsRoundTripWithTheirHopSet) {
  const RadioChannel hopping{.Band = 0, .Channel = 0, .Width = 0, .HopChannels = {1, 6, 11}, .HopDwellMs = 250};
  const RadioChannel pinned{.Band = 1, .Channel = 36, .Width = 1};
  ASSERT_TRUE(db_->SetRadioChannel(1, pinned));
  ASSERT_TRUE(db_->SetRadioChannel(2, hopping));
  ASSERT_TRUE(db_->SetRadioChannel(1, {.Band = 1, .Channel = 44, .Width = 2}));

  sqlite::Database raw = RawConnection(path_);
  // A hop set is stored as comma-separated text, and an empty set as empty text, not NULL.
  EXPECT_THAT(Column(raw, "SELECT hop_channels FROM radio_channel ORDER BY radio_id"), ElementsAre("", "1,6,11"));
  EXPECT_EQ(db_->RadioChannels().value(),
            (std::map<std::int64_t, RadioChannel>{{1, {.Band = 1, .Channel = 44, .Width = 2}}, {2, hopping}}));
}

TEST_F(RadioSettingsTest, HopSetPiecesThatAreNotNumbersAreSkipped) {
  // Written past the store, since SetRadioChannel takes numbers and could not produce such text.
  sqlite::Database raw = RawConnection(path_);
  raw.Exec(
      "INSERT INTO radio_channel (radio_id, band, channel, width, hop_channels, hop_dwell_ms) VALUES "
      "(0, 0, 0, 0, '1,,x,6', 100), (1, 0, 0, 0, ',-3,7x, 8,40,', 100)");
  Result<std::map<std::int64_t, RadioChannel>> channels = db_->RadioChannels();
  ASSERT_TRUE(channels);
  EXPECT_THAT(channels->at(0).HopChannels, ElementsAre(1, 6));
  // Commas at either end give empty pieces, "7x" has a trailing letter and " 8" a leading space,
  // so all of these are dropped. -3 stays: a piece has to be a whole number, but its range is not
  // checked.
  EXPECT_THAT(channels->at(1).HopChannels, ElementsAre(-3, 40));
  // Bad pieces cost only themselves; the rest of the row is still read.
  EXPECT_EQ(channels->at(0).HopDwellMs, 100);
}

}  // namespace
}  // namespace marram::store::testing
