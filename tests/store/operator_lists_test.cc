/*
 * Tests the operator's two lists, friendly networks and manual rogues, and the grouping of access
 * points by BSSID. The list tests are typed: each body is written once against the static
 * functions of a traits struct, which send adding, removing and matching to the writer and listing
 * to the reader. No test here commits by hand, so the reads rely on operator writes being visible
 * at once. The group tests call the writer directly, and the merging test ends by counting rows
 * over a second connection.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store.h"
#include "store_fixture.h"

namespace marram::store::testing {
namespace {

// The friendly list and the rogue list follow the same rules; each test runs
// on both.
struct FriendlyList {
  using Entry = FriendlyNetwork;
  // Compared with the store's error as exact text, so a change of wording there has to be made
  // here too.
  static constexpr const char* kEmptyMessage = "friendly network needs a bssid or an ssid";
  static Result<std::int64_t> Add(Store& db, const Entry& entry) { return db.Write().AddFriendly(entry); }
  static Status Remove(Store& db, std::int64_t id) { return db.Write().RemoveFriendlyByID(id); }
  static Result<std::vector<Entry>> List(Store& db) { return db.Read().ListFriendly(); }
  // Matching asks the writer while List asks the reader, so a test that uses both checks that the
  // two agree after a write.
  static Match MatchOf(Store& db, const std::string& bssid, const std::string& ssid) {
    return db.Write().Lists().FriendlyMatch(bssid, ssid);
  }
};

struct RogueList {
  using Entry = ManualRogue;
  static constexpr const char* kEmptyMessage = "manual rogue entry needs a bssid or an ssid";
  static Result<std::int64_t> Add(Store& db, const Entry& entry) { return db.Write().AddManualRogue(entry); }
  static Status Remove(Store& db, std::int64_t id) { return db.Write().RemoveManualRogueByID(id); }
  static Result<std::vector<Entry>> List(Store& db) { return db.Read().ListManualRogue(); }
  static Match MatchOf(Store& db, const std::string& bssid, const std::string& ssid) {
    return db.Write().Lists().ManualRogueMatch(bssid, ssid);
  }
};

template <typename List>
class OperatorListTest : public StoreTest {};

using Lists = ::testing::Types<FriendlyList, RogueList>;
TYPED_TEST_SUITE(OperatorListTest, Lists);

constexpr const char* kBSSID = "aa:bb:cc:dd:ee:ff";

TYPED_TEST(OperatorListTest, AddingAKeyAgainEditsTheEntry) {
  using Entry = typename TypeParam::Entry;
  // The generated test class is a template whose base depends on the type parameter, so a bare
  // store_ would not be found without this->.
  Store& db = *this->store_;
  Result<std::int64_t> first = TypeParam::Add(db, Entry{.BSSID = kBSSID, .SSID = "home", .Label = "a", .Added = 10});
  Result<std::int64_t> again = TypeParam::Add(db, Entry{.BSSID = kBSSID, .SSID = "home2", .Label = "b", .Added = 20});
  ASSERT_TRUE(first);
  ASSERT_TRUE(again);
  // The BSSID is the key: the second Add carries another SSID but still returns the first id.
  EXPECT_EQ(*first, *again);

  Result<std::vector<Entry>> listed = TypeParam::List(db);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_EQ(listed->front().ID, *first);
  EXPECT_EQ(listed->front().BSSID, kBSSID);
  EXPECT_EQ(listed->front().SSID, "home2");
  EXPECT_EQ(listed->front().Label, "b");
  // An edit replaces the SSID and label but keeps the time of the first Add, 10 and not 20.
  EXPECT_EQ(listed->front().Added, 10);

  // SSID-wide entries are keyed by their name, apart from BSSID entries.
  Result<std::int64_t> wide = TypeParam::Add(db, Entry{.SSID = "home2", .Label = "c", .Added = 30});
  Result<std::int64_t> wideAgain = TypeParam::Add(db, Entry{.SSID = "home2", .Label = "d", .Added = 40});
  ASSERT_TRUE(wide);
  // By now the BSSID entry is also named home2, so a new id shows that adding by name alone does
  // not pick up that entry.
  EXPECT_NE(*wide, *first);
  EXPECT_EQ(*wideAgain, *wide);
  listed = TypeParam::List(db);
  ASSERT_EQ(listed->size(), 2U);
  EXPECT_EQ(listed->front().ID, *wide);  // most recently added first
  EXPECT_EQ(listed->front().Label, "d");
  EXPECT_EQ(listed->back().ID, *first);
}

TYPED_TEST(OperatorListTest, AnEntryNeedsABSSIDOrAnSSID) {
  using Entry = typename TypeParam::Entry;
  // A label is no key, so the entry is refused, and the empty list below shows that nothing was
  // stored.
  Result<std::int64_t> added = TypeParam::Add(*this->store_, Entry{.Label = "nothing"});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().Message(), TypeParam::kEmptyMessage);
  EXPECT_TRUE(TypeParam::List(*this->store_).value().empty());
}

TYPED_TEST(OperatorListTest, ABSSIDEntryWinsOverAnSSIDWideOne) {
  using Entry = typename TypeParam::Entry;
  Store& db = *this->store_;
  const std::int64_t wide = TypeParam::Add(db, Entry{.SSID = "corp", .Added = 1}).value();
  const std::int64_t exact = TypeParam::Add(db, Entry{.BSSID = kBSSID, .SSID = "corp", .Added = 2}).value();
  // The same SSID together with a BSSID makes a second entry and does not edit the wide one.
  ASSERT_NE(wide, exact);

  EXPECT_EQ(TypeParam::MatchOf(db, kBSSID, "corp"), (Match{.Matched = true, .Exact = true, .ID = exact}));
  // A BSSID entry matches whatever name the access point uses.
  EXPECT_EQ(TypeParam::MatchOf(db, kBSSID, "other"), (Match{.Matched = true, .Exact = true, .ID = exact}));
  // A match by name alone reports ID 0, not the id of the wide entry, so ID names an entry only
  // when Exact is set.
  EXPECT_EQ(TypeParam::MatchOf(db, "aa:bb:cc:dd:ee:00", "corp"), (Match{.Matched = true, .Exact = false, .ID = 0}));
  // With an empty BSSID the name still decides, but an empty BSSID and an empty name together
  // match nothing.
  EXPECT_EQ(TypeParam::MatchOf(db, "", "corp"), (Match{.Matched = true, .Exact = false, .ID = 0}));
  // SSIDs are compared with their case: "Corp" does not match "corp".
  EXPECT_EQ(TypeParam::MatchOf(db, "aa:bb:cc:dd:ee:00", "Corp"), Match{});
  EXPECT_EQ(TypeParam::MatchOf(db, "", ""), Match{});

  ASSERT_TRUE(TypeParam::Remove(db, exact));
  // Removing an id that no entry has is a success, not an error.
  ASSERT_TRUE(TypeParam::Remove(db, 999));
  // Only the wide "corp" entry is left, so this BSSID under another name no longer matches.
  EXPECT_EQ(TypeParam::MatchOf(db, kBSSID, "other"), Match{});
  EXPECT_EQ(TypeParam::List(db).value().size(), 1U);
}

TEST_F(StoreTest, TheTwoListsAreSeparate) {
  ASSERT_TRUE(db_->AddFriendly({.BSSID = kBSSID}));
  EXPECT_TRUE(db_->Lists().FriendlyMatch(kBSSID, "").Matched);
  EXPECT_FALSE(db_->Lists().ManualRogueMatch(kBSSID, "").Matched);
}

using APGroupTest = StoreTest;

TEST_F(APGroupTest, MergingBuildsAndJoinsGroups) {
  const std::string a = "aa:00:00:00:00:01";
  const std::string b = "aa:00:00:00:00:02";
  const std::string c = "aa:00:00:00:00:03";
  const std::string d = "bb:00:00:00:00:01";
  const std::string e = "bb:00:00:00:00:02";

  EXPECT_EQ(db_->Lists().APGroupKey(a), std::nullopt);
  // When neither BSSID has a group yet, the key is made from the first argument.
  EXPECT_EQ(db_->MergeAPGroups(a, b, 10).value(), "grp:" + a);
  EXPECT_EQ(db_->Lists().APGroupKey(b), "grp:" + a);
  // C joins through A; merging B with C again changes nothing.
  EXPECT_EQ(db_->MergeAPGroups(c, a, 11).value(), "grp:" + a);
  EXPECT_EQ(db_->MergeAPGroups(b, c, 12).value(), "grp:" + a);

  // Two groups: every member of the second moves into the first.
  EXPECT_EQ(db_->MergeAPGroups(d, e, 13).value(), "grp:" + d);
  // When both have a group, the first argument's key wins: e brings "grp:" + d, and a, b and c
  // give up theirs although theirs is the larger group. Where just one side has a group, as with c
  // and a above, that key is used whatever the order.
  EXPECT_EQ(db_->MergeAPGroups(e, b, 14).value(), "grp:" + d);
  for (const std::string& member : {a, b, c, d, e}) {
    EXPECT_EQ(db_->Lists().APGroupKey(member), "grp:" + d) << member;
  }

  // The key stays with the group when the BSSID it was made from leaves.
  ASSERT_TRUE(db_->RemoveFromAPGroup(d));
  EXPECT_EQ(db_->Lists().APGroupKey(d), std::nullopt);
  EXPECT_EQ(db_->Lists().APGroupKey(e), "grp:" + d);
  // d is without a group again, so it takes the key of a's group, which still carries d's address.
  EXPECT_EQ(db_->MergeAPGroups(d, a, 15).value(), "grp:" + d);

  sqlite::Database raw = RawConnection(path_);
  // One row per BSSID: d's row was removed and came back, and the repeated merges added none.
  EXPECT_EQ(IntValue(raw, "SELECT COUNT(*) FROM ap_group"), 5);
  // c joined at 11 and keeps that time through the merge at 12 and the move to another group at
  // 14.
  EXPECT_EQ(IntValue(raw, "SELECT CAST(added AS INTEGER) FROM ap_group WHERE bssid = '" + c + "'"), 11);
}

TEST_F(APGroupTest, MergingNeedsTwoDistinctBSSIDs) {
  for (const auto& [a, b] : {std::pair{"aa:00:00:00:00:01", "aa:00:00:00:00:01"}, std::pair{"", "aa:00:00:00:00:01"},
                             std::pair{"aa:00:00:00:00:01", ""}}) {
    Result<std::string> merged = db_->MergeAPGroups(a, b, 1);
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().Message(), "need two distinct bssids to merge");
  }
  // A refused merge must not leave the one valid address in a group of its own.
  EXPECT_EQ(db_->Lists().APGroupKey("aa:00:00:00:00:01"), std::nullopt);
}

}  // namespace
}  // namespace marram::store::testing
