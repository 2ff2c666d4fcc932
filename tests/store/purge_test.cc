/*
 * Checks what is left after the store's data is deleted. SetUp puts rows into the captured tables
 * and the operator's tables; Reset must then empty the first kind, and FactoryReset both. Row
 * counts are taken over a separate connection, which sees only committed data, so the deletions
 * have to be committed by the time the call returns. Two tests drop a table beforehand to show
 * where a failing deletion stops and what its error says.
 */
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/store.h"
#include "store_fixture.h"

namespace marram::store::testing {
namespace {

class PurgeTest : public StoreTest {
 protected:
  void SetUp() override {
    // Opens the store and sets db_, which the writes below need.
    StoreTest::SetUp();
    ASSERT_TRUE(db_->InsertFrame({.TS = 1, .MPDU = Bytes(100, 0xab)}));
    ASSERT_TRUE(db_->UpsertAP({.BSSID = "aa:aa:aa:aa:aa:01", .SSID = "home", .TS = 1}));
    ASSERT_TRUE(db_->UpsertClient({.MAC = "02:00:00:00:00:01", .TS = 1}));
    ASSERT_TRUE(db_->InsertIncident({.TS = 1, .Reason = "evil_twin"}));
    ASSERT_TRUE(db_->RollupFrame("aa:aa:aa:aa:aa:01", 0, 6, -50, 1));
    ASSERT_TRUE(db_->UpsertRadioStatus({.RadioID = 0, .Port = "/dev/ttyACM0", .LastSeen = 1}));
    // Adding to an operator list also commits the open batch, so the captured rows above are in
    // the file before a test opens its own connection.
    ASSERT_TRUE(db_->AddFriendly({.BSSID = "aa:aa:aa:aa:aa:01", .Label = "mine", .Added = 1}));
    ASSERT_TRUE(db_->AddManualRogue({.SSID = "free wifi", .Added = 1}));
    // Makes two ap_group rows, one per BSSID, hence the 2 in the expected operator counts.
    ASSERT_TRUE(db_->MergeAPGroups("aa:aa:aa:aa:aa:01", "aa:aa:aa:aa:aa:02", 1));
    ASSERT_TRUE(db_->SetRadioRole(1, "wids"));
    ASSERT_TRUE(db_->SetRadioChannel(1, {.Band = 0, .Channel = 6}));
  }

  // Row counts of the captured tables and of the operator's tables.
  std::vector<std::int64_t> CapturedCounts() {
    sqlite::Database raw = RawConnection(path_);
    std::vector<std::int64_t> counts;
    // The counts are compared by position, so the expected vectors depend on the order and number
    // of names here.
    for (const char* table : {"frames", "aps", "clients", "incidents", "bssid_minutes", "radio_status"}) {
      counts.push_back(IntValue(raw, std::string("SELECT COUNT(*) FROM ") + table));
    }
    return counts;
  }
  std::vector<std::int64_t> OperatorCounts() {
    sqlite::Database raw = RawConnection(path_);
    std::vector<std::int64_t> counts;
    for (const char* table : {"friendly_networks", "manual_rogue", "ap_group", "radio_role", "radio_channel"}) {
      counts.push_back(IntValue(raw, std::string("SELECT COUNT(*) FROM ") + table));
    }
    return counts;
  }
};

TEST_F(PurgeTest, ResetKeepsTheOperatorsSettings) {
  ASSERT_TRUE(db_->Reset());
  EXPECT_EQ(CapturedCounts(), std::vector<std::int64_t>(6, 0));
  EXPECT_EQ(OperatorCounts(), (std::vector<std::int64_t>{1, 1, 2, 1, 1}));
  EXPECT_TRUE(Committed().ListAPs().value().empty());
  EXPECT_EQ(Committed().ListFriendly().value().size(), 1U);
  EXPECT_TRUE(Committed().ListAirtime(std::chrono::seconds(900), 60).value().empty());

  // Ids keep counting from where they were, so "newest" stays right.
  ASSERT_TRUE(db_->InsertIncident({.TS = 2}));
  // SetUp's incident had id 1. It is deleted, yet the next one gets 2, where a restarted counter
  // would give 1 again.
  EXPECT_EQ(Committed().ListIncidents(1).value().front().ID, 2);
}

TEST_F(PurgeTest, FactoryResetDeletesEverything) {
  ASSERT_TRUE(db_->FactoryReset());
  EXPECT_EQ(CapturedCounts(), std::vector<std::int64_t>(6, 0));
  EXPECT_EQ(OperatorCounts(), std::vector<std::int64_t>(5, 0));
  // The writer's own lookup must forget the group too, not just the table.
  EXPECT_EQ(db_->Lists().APGroupKey("aa:aa:aa:aa:aa:01"), std::nullopt);
  EXPECT_TRUE(db_->RadioChannels().value().empty());
}

TEST_F(PurgeTest, AFailingDeletionNamesItsTableAndKeepsEarlierOnesDone) {
  RawConnection(path_).Exec("DROP TABLE clients");
  Status reset = db_->Reset();
  ASSERT_FALSE(reset);
  // The message is the table's name put before the SQLite error, and the bare error stays
  // available as the cause.
  EXPECT_EQ(reset.error().Message(), "purge clients: no such table: clients");
  ASSERT_NE(reset.error().Cause(), nullptr);
  EXPECT_EQ(reset.error().Cause()->Message(), "no such table: clients");
  EXPECT_EQ(db_->CountFrames().value(), 0);
  sqlite::Database raw = RawConnection(path_);
  EXPECT_EQ(IntValue(raw, "SELECT COUNT(*) FROM aps"), 0);
  // Deletion stops at the failing table without undoing earlier work: frames and aps are empty,
  // while incidents, which comes after clients, keeps its row.
  EXPECT_EQ(IntValue(raw, "SELECT COUNT(*) FROM incidents"), 1);
}

TEST_F(PurgeTest, FactoryResetNamesAFailingOperatorTable) {
  RawConnection(path_).Exec("DROP TABLE ap_group");
  Status reset = db_->FactoryReset();
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().Message(), "purge ap_group: no such table: ap_group");
  // Captured tables go first, then friendly_networks and manual_rogue; the failure at ap_group
  // leaves the role set in SetUp in place.
  EXPECT_EQ(CapturedCounts(), std::vector<std::int64_t>(6, 0));
  EXPECT_TRUE(Committed().ListFriendly().value().empty());
  EXPECT_TRUE(Committed().ListManualRogue().value().empty());
  EXPECT_EQ(Committed().RadioRoles().value().size(), 1U);
}

}  // namespace
}  // namespace marram::store::testing
