/*
 * Checks what opening a store does to its file: it creates the schema in a new one, leaves a
 * current one alone, upgrades tables of older shapes with their rows, and refuses files it cannot
 * use. The upgrade tests write an old table through a raw connection, close it, open the store on
 * the same path and then look at the result both through the store and through a second raw
 * connection. kTables and kIndexes hold the whole expected schema, so a new table or index has to
 * be added there as well.
 */
#include <array>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store.h"
#include "store_fixture.h"
#include "support/temp_dir.h"

namespace marram::store::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Kept in name order, because Tables() sorts by name and the comparison is by position.
constexpr std::array<std::string_view, 11> kTables = {
    "ap_group",  "aps",          "bssid_minutes", "clients",    "frames",       "friendly_networks",
    "incidents", "manual_rogue", "radio_channel", "radio_role", "radio_status",
};

// The LIKE filter drops SQLite's own tables, such as sqlite_sequence, which exists once a table
// uses AUTOINCREMENT.
std::vector<std::string> Tables(sqlite::Database& raw) {
  return Column(raw, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
}

// Index name and the table it belongs to.
std::vector<std::string> Indexes(sqlite::Database& raw) {
  // Pairing each index with its table shows an index left on the wrong table after a rebuild. The
  // filter drops the automatic indexes SQLite makes for primary keys.
  return Column(raw,
                "SELECT name || ' ON ' || tbl_name FROM sqlite_master "
                "WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name");
}

// Columns come in table order. The name is pasted into the SQL unquoted by any helper, so pass
// plain table names only; a table that does not exist gives an empty list.
std::vector<std::string> ColumnNames(sqlite::Database& raw, const std::string& table) {
  return Column(raw, "SELECT name FROM pragma_table_info('" + table + "')");
}

// In index name order, as Indexes() returns them.
constexpr std::array<std::string_view, 7> kIndexes = {
    "idx_aps_last_seen ON aps",         "idx_bssid_minutes_bucket ON bssid_minutes",
    "idx_clients_last_seen ON clients", "idx_frames_radio ON frames",
    "idx_frames_ts ON frames",          "idx_incidents_bssid ON incidents",
    "idx_incidents_ts ON incidents",
};

TEST(Open, CreatesEveryTableAndIndexInWriteAheadLogMode) {
  marram::testing::TempDir dir;
  const std::string path = (dir / "new.sqlite").string();
  std::unique_ptr<Store> db = MustOpen(path);
  ASSERT_NE(db, nullptr);

  sqlite::Database raw = RawConnection(path);
  EXPECT_THAT(Tables(raw), ElementsAreArray(kTables));
  EXPECT_THAT(Indexes(raw), ElementsAreArray(kIndexes));
  // Write-ahead log mode is recorded in the database file, so a separate connection reports it
  // too.
  EXPECT_THAT(Column(raw, "PRAGMA journal_mode"), ElementsAre("wal"));
  EXPECT_THAT(ColumnNames(raw, "frames"), ElementsAre("id", "ts", "device_ts", "radio_id", "band", "channel", "width",
                                                      "rssi", "rate_mcs", "flags", "truncated", "mpdu_len", "mpdu"));
  EXPECT_THAT(ColumnNames(raw, "friendly_networks"), ElementsAre("id", "bssid", "ssid", "label", "added"));
  EXPECT_THAT(ColumnNames(raw, "bssid_minutes"), ElementsAre("bucket", "bssid", "band", "channel", "frames", "rssi_sum",
                                                             "h0", "h1", "h2", "h3", "h4", "h5", "h6", "h7"));
  EXPECT_TRUE(db->Close());
}

TEST_F(StoreTest, ReopeningAnUpToDateFileChangesNothing) {
  ASSERT_TRUE(db_->AddFriendly({.BSSID = "aa:bb:cc:dd:ee:ff", .SSID = "home", .Label = "router", .Added = 5}));
  ASSERT_TRUE(db_->InsertFrame({.TS = 1, .MPDU = {1, 2, 3}}));
  ASSERT_TRUE(db_->Close());

  sqlite::Database raw = RawConnection(path_);
  // SQLite raises schema_version with each schema change, so it also reveals a table dropped and
  // made again with the same text, which comparing the SQL alone would miss.
  const std::int64_t schemaVersion = IntValue(raw, "PRAGMA schema_version");
  const std::vector<std::string> schema = Column(raw, "SELECT sql FROM sqlite_master ORDER BY name");

  store_ = MustOpen(path_);
  ASSERT_NE(store_, nullptr);
  // db_ still points at the writer of the store just replaced, so it must be set again before its
  // next use.
  db_ = &store_->Write();
  EXPECT_EQ(IntValue(raw, "PRAGMA schema_version"), schemaVersion);
  EXPECT_EQ(Column(raw, "SELECT sql FROM sqlite_master ORDER BY name"), schema);
  EXPECT_EQ(db_->CountFrames().value(), 1);
  EXPECT_EQ(Committed().ListFriendly().value().size(), 1U);
}

TEST(Open, UpgradesFriendlyNetworksKeyedByBSSID) {
  marram::testing::TempDir dir;
  const std::string path = (dir / "old.sqlite").string();
  {
    // The block closes this connection before the store opens the file.
    sqlite::Database raw = RawConnection(path);
    raw.Exec(
        "CREATE TABLE friendly_networks (bssid TEXT PRIMARY KEY, ssid TEXT, label TEXT, added REAL);"
        "INSERT INTO friendly_networks VALUES ('aa:aa:aa:aa:aa:01', 'home', 'router', 100.5);"
        "INSERT INTO friendly_networks VALUES ('aa:aa:aa:aa:aa:02', '', '', 200);"
        "INSERT INTO friendly_networks VALUES ('aa:aa:aa:aa:aa:03', 'office', NULL, NULL);");
  }
  std::unique_ptr<Store> db = MustOpen(path);
  ASSERT_NE(db, nullptr);

  sqlite::Database raw = RawConnection(path);
  EXPECT_THAT(ColumnNames(raw, "friendly_networks"), ElementsAre("id", "bssid", "ssid", "label", "added"));
  EXPECT_THAT(Tables(raw), ElementsAreArray(kTables));
  // Rows get ids 1 to 3 in their old order, and a NULL label or time stays NULL in the new table.
  // The 200 went into a REAL column, so it prints as 200.0.
  EXPECT_EQ(Column(raw,
                   "SELECT id || '|' || bssid || '|' || ssid || '|' || IFNULL(label, 'null') || '|' || "
                   "IFNULL(added, 'null') FROM friendly_networks ORDER BY bssid"),
            (std::vector<std::string>{"1|aa:aa:aa:aa:aa:01|home|router|100.5", "2|aa:aa:aa:aa:aa:02|||200.0",
                                      "3|aa:aa:aa:aa:aa:03|office|null|null"}));

  // Null label and time from the old table read back as empty and zero.
  Result<std::vector<FriendlyNetwork>> listed = db->Read().ListFriendly();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3U);
  EXPECT_EQ(listed->back().BSSID, "aa:aa:aa:aa:aa:03");
  EXPECT_EQ(listed->back().Label, "");
  EXPECT_EQ(listed->back().Added, 0);
  // The upgraded rows are already in the lists after opening. Row 1 matches by its address
  // although the SSID asked for, x, is not its own.
  EXPECT_EQ(db->Write().Lists().FriendlyMatch("aa:aa:aa:aa:aa:01", "x"),
            (Match{.Matched = true, .Exact = true, .ID = 1}));
}

TEST(Open, UpgradesBssidMinutesWithoutBandKeepingCountsAndIndex) {
  marram::testing::TempDir dir;
  const std::string path = (dir / "old.sqlite").string();
  {
    sqlite::Database raw = RawConnection(path);
    raw.Exec(
        "CREATE TABLE bssid_minutes (bucket INTEGER, bssid TEXT, channel INTEGER, frames INTEGER, rssi_sum INTEGER, "
        "h0 INTEGER DEFAULT 0, h1 INTEGER DEFAULT 0, h2 INTEGER DEFAULT 0, h3 INTEGER DEFAULT 0, "
        "h4 INTEGER DEFAULT 0, h5 INTEGER DEFAULT 0, h6 INTEGER DEFAULT 0, h7 INTEGER DEFAULT 0, "
        "PRIMARY KEY (bucket, bssid, channel));"
        "CREATE INDEX idx_bssid_minutes_bucket ON bssid_minutes(bucket);"
        "INSERT INTO bssid_minutes VALUES (60, 'aa:aa:aa:aa:aa:01', 6, 3, -150, 0, 0, 0, 0, 1, 2, 0, 0);"
        "INSERT INTO bssid_minutes VALUES (120, 'aa:aa:aa:aa:aa:01', 6, 1, -45, 0, 0, 0, 0, 0, 0, 1, 0);"
        "INSERT INTO bssid_minutes VALUES (120, 'aa:aa:aa:aa:aa:02', 11, 2, -190, 0, 2, 0, 0, 0, 0, 0, 0);");
  }
  std::unique_ptr<Store> db = MustOpen(path);
  ASSERT_NE(db, nullptr);

  sqlite::Database raw = RawConnection(path);
  EXPECT_THAT(Tables(raw), ElementsAreArray(kTables));
  // In SQLite an index follows its table through a rename and goes when that table is dropped, so
  // the bucket index has to exist on the new table, not just on the old one.
  EXPECT_THAT(Indexes(raw), ElementsAreArray(kIndexes));
  // Old rows take band 0. The eight histogram counts are single digits here, so they can be joined
  // without separators: 00001200 is h4 = 1 and h5 = 2, together the row's 3 frames.
  EXPECT_EQ(
      Column(raw,
             "SELECT bucket || '|' || bssid || '|' || band || '|' || channel || '|' || frames || '|' || "
             "rssi_sum || '|' || h0 || h1 || h2 || h3 || h4 || h5 || h6 || h7 FROM bssid_minutes "
             "ORDER BY bucket, bssid"),
      (std::vector<std::string>{"60|aa:aa:aa:aa:aa:01|0|6|3|-150|00001200", "120|aa:aa:aa:aa:aa:01|0|6|1|-45|00000010",
                                "120|aa:aa:aa:aa:aa:02|0|11|2|-190|02000000"}));
  // The upgraded table takes new rows under its new key.
  ASSERT_TRUE(db->Write().RollupFrame("aa:aa:aa:aa:aa:01", 1, 6, -45, 130));
  ASSERT_TRUE(db->Write().Commit());
  // Time 130 falls in the minute starting at 120, where this address already has a row for channel
  // 6 on band 0. With band in the key the new frame gets its own row, 3 + 1 = 4; under the old key
  // the two would have collided. The commit comes first because another connection cannot see
  // uncommitted rows.
  EXPECT_EQ(IntValue(raw, "SELECT COUNT(*) FROM bssid_minutes"), 4);
}

// Both old tables lack only the width column. Their rows must survive with width 0 and their other
// values still under the right names, and the indexes missing from the old file must be there
// after opening.
TEST(Open, AddsWidthToFramesAndAPs) {
  marram::testing::TempDir dir;
  const std::string path = (dir / "old.sqlite").string();
  {
    sqlite::Database raw = RawConnection(path);
    raw.Exec(
        "CREATE TABLE frames (id INTEGER PRIMARY KEY AUTOINCREMENT, ts REAL, device_ts INTEGER, radio_id INTEGER, "
        "band INTEGER, channel INTEGER, rssi INTEGER, rate_mcs INTEGER, flags INTEGER, truncated INTEGER, "
        "mpdu_len INTEGER, mpdu BLOB);"
        "INSERT INTO frames (ts, device_ts, radio_id, band, channel, rssi, rate_mcs, flags, truncated, mpdu_len, mpdu) "
        "VALUES (10.5, 7, 1, 0, 6, -40, 2, 0, 0, 2, x'8000');"
        "CREATE TABLE aps (bssid TEXT PRIMARY KEY, vendor TEXT, ssid TEXT, band INTEGER, channel INTEGER, "
        "security TEXT, first_seen REAL, last_seen REAL, frames INTEGER, best_rssi INTEGER);"
        "INSERT INTO aps VALUES ('aa:aa:aa:aa:aa:01', 'Acme', 'home', 1, 36, 'WPA2', 1, 2, 5, -30);");
  }
  std::unique_ptr<Store> db = MustOpen(path);
  ASSERT_NE(db, nullptr);

  Result<std::vector<Frame>> frames = db->Read().ListRecentFramesByRadio(10, -1);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 1U);
  EXPECT_EQ(frames->front().Width, 0);
  EXPECT_EQ(frames->front().Channel, 6);
  EXPECT_EQ(frames->front().MPDU, (Bytes{0x80, 0x00}));

  Result<std::vector<AP>> aps = db->Read().ListAPs();
  ASSERT_TRUE(aps);
  ASSERT_EQ(aps->size(), 1U);
  EXPECT_EQ(aps->front().Width, 0);
  EXPECT_EQ(aps->front().SSID, "home");
  EXPECT_EQ(aps->front().Frames, 5);

  sqlite::Database raw = RawConnection(path);
  EXPECT_THAT(Indexes(raw), ElementsAreArray(kIndexes));
}

// One upgrade that cannot finish: name labels the test, oldShape is the SQL that sets the file up,
// and message is the full error text expected from opening it.
struct FailedRebuild {
  const char* name;
  const char* oldShape;
  const char* message;
};

class OpenRebuildFailure : public ::testing::TestWithParam<FailedRebuild> {};

TEST_P(OpenRebuildFailure, NamesTheTableAndTheStatement) {
  marram::testing::TempDir dir;
  const std::string path = (dir / "old.sqlite").string();
  // The connection is a temporary, gone at the end of this statement, before the store opens the
  // file.
  RawConnection(path).Exec(GetParam().oldShape);

  Result<std::unique_ptr<Store>> opened = Store::Open(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Message(), GetParam().message);
  // The message adds the table and statement to the engine's text, and the underlying error stays
  // reachable as the cause.
  ASSERT_NE(opened.error().Cause(), nullptr);
}

// The two cases fail at different steps. In the first, the name the old table would be renamed to
// is already taken, so the rename fails. In the second, the old table has no h0 to h7, so the copy
// into the new table fails. The messages quote the upgrade's SQL word for word, so editing those
// statements means editing these texts.
INSTANTIATE_TEST_SUITE_P(
    Rebuilds, OpenRebuildFailure,
    ::testing::Values(
        FailedRebuild{
            "FriendlyNetworks",
            "CREATE TABLE friendly_networks (bssid TEXT PRIMARY KEY, ssid TEXT, label TEXT, added REAL);"
            "CREATE TABLE friendly_networks_old_bssid_pk (x);",
            "migrate friendly_networks: there is already another table or index with this name: "
            "friendly_networks_old_bssid_pk (statement: ALTER TABLE friendly_networks RENAME TO "
            "friendly_networks_old_bssid_pk)",
        },
        FailedRebuild{
            "BssidMinutes",
            "CREATE TABLE bssid_minutes (bucket INTEGER, bssid TEXT, channel INTEGER, frames INTEGER, "
            "rssi_sum INTEGER, PRIMARY KEY (bucket, bssid, channel));",
            "migrate bssid_minutes: no such column: h0 (statement: INSERT INTO bssid_minutes "
            "(bucket, bssid, band, channel, frames, rssi_sum, h0, h1, h2, h3, h4, h5, h6, h7) "
            "SELECT bucket, bssid, 0, channel, frames, rssi_sum, h0, h1, h2, h3, h4, h5, h6, h7 "
            "FROM bssid_minutes_old_no_band)",
        }),
    [](const ::testing::TestParamInfo<FailedRebuild>& rebuild) { return std::string(rebuild.param.name); });

TEST(Open, FailureReportsTheEngineMessage) {
  marram::testing::TempDir dir;
  // SQLite creates a missing file but not a missing directory.
  Result<std::unique_ptr<Store>> missingDir = Store::Open((dir / "no-such-dir" / "x.sqlite").string());
  ASSERT_FALSE(missingDir);
  EXPECT_EQ(missingDir.error().Message(), "unable to open database file");

  const std::string garbage = (dir / "garbage.sqlite").string();
  // The temporary stream is flushed and closed at the end of this statement. Its 4096 bytes do not
  // begin with SQLite's file header, which is what makes the engine reject the file.
  std::ofstream(garbage) << std::string(4096, 'x');
  Result<std::unique_ptr<Store>> notADatabase = Store::Open(garbage);
  ASSERT_FALSE(notADatabase);
  EXPECT_EQ(notADatabase.error().Message(), "file is not a database");
}

// A file whose pages were damaged on disk is refused when it is opened, not
// query by query later.
TEST(Open, RefusesAFileWithDamagedPages) {
  marram::testing::TempDir dir;
  const std::string path = (dir / "damaged.sqlite").string();
  {
    std::unique_ptr<Store> store = MustOpen(path);
    ASSERT_NE(store, nullptr);
    // 2000 payloads of 200 bytes are about 400,000 bytes, close to 100 pages of 4096, so the
    // damage done below at page 40 lands well inside the table.
    for (int i = 0; i < 2000; ++i) {
      ASSERT_TRUE(store->Write().InsertFrame({.TS = static_cast<double>(i), .MPDU = Bytes(200, 0x5a)}));
    }
    ASSERT_TRUE(store->Close());
    // Moves the log's content into the main file and empties the log. Pages still in the log would
    // be read in place of the damaged ones.
    RawConnection(path).Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  {
    // Page 10 and on are frame table pages: overwrite a few in the middle.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // Skips 40 pages and overwrites the next three, leaving the header and the schema at the start
    // of the file intact. The offsets assume pages of 4096 bytes. Opening for both reading and
    // writing keeps the rest of the file instead of truncating it.
    file.seekp(std::streamoff{4096} * 40);
    file << std::string(std::size_t{4096} * 3, '\x7f');
  }
  Result<std::unique_ptr<Store>> opened = Store::Open(path);
  ASSERT_FALSE(opened);
  // Only the prefix is fixed; what follows depends on the damage found.
  EXPECT_TRUE(opened.error().Message().starts_with("database is corrupt: ")) << opened.error().Message();
}

TEST(ValidRoles, AreTheFiveRoles) {
  // ElementsAre compares by position, so the order of the roles is checked as well as the set.
  EXPECT_THAT(ValidRoles(), ElementsAre("any", "capture", "survey", "wids", "idle"));
}

TEST_F(StoreTest, OperationsAfterCloseFail) {
  ASSERT_TRUE(db_->Close());
  // Closing twice succeeds, and later calls return an error value for the caller to handle.
  EXPECT_TRUE(db_->Close());
  Result<std::int64_t> count = db_->CountFrames();
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().Message(), "database is closed");
  Status inserted = db_->InsertFrame({});
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().Message(), "database is closed");
}

}  // namespace
}  // namespace marram::store::testing
