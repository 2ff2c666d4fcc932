/*
 * Checks the life of incidents in the store: inserted without an ID, listed newest first under the
 * IDs the store gave them, then deleted one at a time or all at once.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/store.h"
#include "store_fixture.h"

namespace marram::store::testing {
namespace {

using IncidentsTest = StoreTest;

TEST_F(IncidentsTest, IncidentsAreListedNewestFirst) {
  for (std::int64_t i = 1; i <= 3; ++i) {
    // Each value derives from i, so a row can be told by any field: i = 3 gives TS 103, a BSSID
    // ending in 03, Count 30 and the Raw text {"count":30}.
    ASSERT_TRUE(db_->InsertIncident({.TS = 100.0 + static_cast<double>(i),
                                     .Reason = "deauth_flood",
                                     .BSSID = "aa:bb:cc:dd:ee:0" + std::to_string(i),
                                     .Count = 10 * i,
                                     .WindowS = 5,
                                     .Raw = R"({"count":)" + std::to_string(10 * i) + "}"}));
  }
  Result<std::vector<Incident>> listed = Committed().ListIncidents(5);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3U);
  EXPECT_EQ(listed->at(0).ID, 3);
  EXPECT_EQ(listed->at(0).TS, 103);
  EXPECT_EQ(listed->at(0).Reason, "deauth_flood");
  EXPECT_EQ(listed->at(0).BSSID, "aa:bb:cc:dd:ee:03");
  EXPECT_EQ(listed->at(0).Count, 30);
  EXPECT_EQ(listed->at(0).WindowS, 5);
  EXPECT_EQ(listed->at(0).Raw, R"({"count":30})");
  EXPECT_EQ(listed->at(2).ID, 1);
  EXPECT_EQ(Committed().ListIncidents(2).value().size(), 2U);

  ASSERT_TRUE(db_->DeleteIncident(2));
  // Deleting an ID that does not exist succeeds and changes nothing, so the count below falls from
  // 3 to 2 and not further.
  ASSERT_TRUE(db_->DeleteIncident(42));
  EXPECT_EQ(Committed().Counts()->Incidents, 2);
  ASSERT_TRUE(db_->ClearIncidents());
  EXPECT_EQ(Committed().Counts()->Incidents, 0);
  EXPECT_TRUE(Committed().ListIncidents(5).value().empty());
}

}  // namespace
}  // namespace marram::store::testing
