/*
 * Checks how repeated sightings of access points and clients merge into one row per address, and
 * that text received over the air survives storage unchanged. Each upsert returns the merged row,
 * which the tests check directly before reading the listing back through Committed(). Some fields
 * follow the latest sighting, some keep the first or the strongest value, and counters are kept by
 * the store rather than taken from the caller.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store.h"
#include "store_fixture.h"

namespace marram::store::testing {
namespace {

using ::testing::ElementsAre;

using InventoryTest = StoreTest;

// An SSID as hostile air delivers it: a NUL byte, control characters and
// bytes that are not UTF-8.
constexpr std::string_view kHostileSSID("a\0b\x01\x1b[2J\xff\xfe\xc3", 11);

// Leaves Frames and FirstSeen unset, since the store works both out: a first sighting gives one
// frame and a FirstSeen equal to its TS.
AP Sighting(std::string ssid, std::int64_t rssi, double ts) {
  return {.BSSID = "aa:bb:cc:dd:ee:01",
          .Vendor = "Acme",
          .SSID = std::move(ssid),
          .Band = 0,
          .Channel = 6,
          .Width = 1,
          .Security = "WPA2",
          .RSSI = rssi,
          .TS = ts};
}

TEST_F(InventoryTest, UpsertAPMergesSightings) {
  Result<AP> first = db_->UpsertAP(Sighting("home", -50, 100));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Frames, 1);
  EXPECT_EQ(first->FirstSeen, 100);
  EXPECT_EQ(first->TS, 100);
  EXPECT_EQ(first->RSSI, -50);
  EXPECT_EQ(first->SSID, "home");
  EXPECT_EQ(first->Width, 1);

  // A hidden beacon, weaker, on another channel with a new security label.
  AP second = Sighting("", -70, 130);
  second.Channel = 11;
  second.Width = 0;
  second.Security = "WPA3";
  second.Vendor = "";
  // An empty SSID keeps the known name and a weaker signal keeps the best one, -50 over -70.
  // Channel, width, security and vendor follow the latest sighting even when its value is zero or
  // empty, and TS moves on to 130 while FirstSeen stays at 100.
  Result<AP> merged = db_->UpsertAP(second);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->Frames, 2);
  EXPECT_EQ(merged->SSID, "home");
  EXPECT_EQ(merged->RSSI, -50);
  EXPECT_EQ(merged->FirstSeen, 100);
  EXPECT_EQ(merged->TS, 130);
  EXPECT_EQ(merged->Channel, 11);
  EXPECT_EQ(merged->Width, 0);
  EXPECT_EQ(merged->Security, "WPA3");
  EXPECT_EQ(merged->Vendor, "");

  // A stronger sighting with a new name takes both.
  Result<AP> renamed = db_->UpsertAP(Sighting("guest", -20, 140));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->SSID, "guest");
  EXPECT_EQ(renamed->RSSI, -20);
  EXPECT_EQ(renamed->Frames, 3);

  Result<std::vector<AP>> listed = Committed().ListAPs();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_EQ(listed->front().SSID, "guest");
  EXPECT_EQ(listed->front().Frames, 3);
  EXPECT_EQ(listed->front().TS, 140);
  EXPECT_EQ(Committed().Counts()->APs, 1);
}

// Inserted with times 30, 50 and 10, so neither insertion order nor address order would give the
// expected 50, 30, 10.
TEST_F(InventoryTest, APsAreListedMostRecentlySeenFirst) {
  for (const auto& [bssid, ts] : {std::pair{"aa:00:00:00:00:01", 30.0}, std::pair{"aa:00:00:00:00:02", 50.0},
                                  std::pair{"aa:00:00:00:00:03", 10.0}}) {
    AP ap = Sighting("x", -40, ts);
    ap.BSSID = bssid;
    ASSERT_TRUE(db_->UpsertAP(ap));
  }
  Result<std::vector<AP>> listed = Committed().ListAPs();
  ASSERT_TRUE(listed);
  std::vector<std::string> order;
  for (const AP& ap : *listed) {
    order.push_back(ap.BSSID);
  }
  EXPECT_THAT(order, ElementsAre("aa:00:00:00:00:02", "aa:00:00:00:00:01", "aa:00:00:00:00:03"));
  EXPECT_EQ(Committed().Counts()->APs, 3);
}

TEST_F(InventoryTest, TextFromTheAirIsStoredByteForByte) {
  // Copying from the view keeps all 11 bytes; going through a plain C string would stop at the NUL
  // and leave just "a".
  const std::string hostileSSID(kHostileSSID);
  AP hostile = Sighting(hostileSSID, -40, 1);
  hostile.Vendor = std::string("v\0x", 3);
  Result<AP> stored = db_->UpsertAP(hostile);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->SSID, kHostileSSID);
  EXPECT_EQ(stored->Vendor, hostile.Vendor);
  EXPECT_EQ(Committed().ListAPs().value().front().SSID, kHostileSSID);

  // An SSID of one NUL byte is a name, not an empty one.
  Result<AP> nul = db_->UpsertAP(Sighting(std::string(1, '\0'), -40, 2));
  ASSERT_TRUE(nul);
  EXPECT_EQ(nul->SSID, std::string(1, '\0'));

  Result<Client> client = db_->UpsertClient({.MAC = "02:00:00:00:00:01", .SSID = hostileSSID, .TS = 1});
  ASSERT_TRUE(client);
  EXPECT_EQ(client->SSID, kHostileSSID);
  EXPECT_EQ(Committed().ListClients().value().front().SSID, kHostileSSID);

  // The entry has no BSSID, so it matches by SSID alone, and the address given to FriendlyMatch
  // below need not be known to the store.
  ASSERT_TRUE(db_->AddFriendly({.SSID = hostileSSID, .Label = hostileSSID}));
  EXPECT_TRUE(db_->Lists().FriendlyMatch("aa:bb:cc:dd:ee:09", hostileSSID).Matched);
  EXPECT_FALSE(db_->Lists().FriendlyMatch("aa:bb:cc:dd:ee:09", "a").Matched);  // no cut at the NUL
  EXPECT_EQ(Committed().ListFriendly().value().front().Label, kHostileSSID);

  ASSERT_TRUE(db_->InsertIncident({.Reason = "evil_twin", .BSSID = "x", .Raw = hostileSSID}));
  EXPECT_EQ(Committed().ListIncidents(1).value().front().Raw, kHostileSSID);
}

// The Wildcard flag decides which counter an upsert raises. Over the three upserts of this client,
// directed, wildcard and directed, the counters go from 1 and 0 to 1 and 1, then to 2 and 1
// (directed first).
TEST_F(InventoryTest, UpsertClientCountsProbes) {
  const Client directed{.MAC = "02:11:22:33:44:55",
                        .Vendor = "",
                        .Randomized = true,
                        .SSID = "cafe",
                        .Wildcard = false,
                        .RSSI = -60,
                        .TS = 10};
  Result<Client> first = db_->UpsertClient(directed);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->Randomized);
  EXPECT_EQ(first->SSID, "cafe");
  EXPECT_EQ(first->DirectedProbes, 1);
  EXPECT_EQ(first->WildcardProbes, 0);
  EXPECT_EQ(first->FirstSeen, 10);
  EXPECT_EQ(first->TS, 10);
  EXPECT_EQ(first->RSSI, -60);
  EXPECT_FALSE(first->Wildcard);

  // A wildcard probe (its SSID is ignored) keeps the last name; randomized
  // and first_seen stay as first stored.
  Client wildcard = directed;
  wildcard.Wildcard = true;
  wildcard.SSID = "ignored";
  wildcard.Randomized = false;
  wildcard.Vendor = "Acme";
  wildcard.RSSI = -80;
  wildcard.TS = 20;
  // Vendor follows the latest sighting, here from empty to Acme, while the weaker -80 does not
  // replace the best signal of -60.
  Result<Client> second = db_->UpsertClient(wildcard);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->SSID, "cafe");
  EXPECT_EQ(second->WildcardProbes, 1);
  EXPECT_EQ(second->DirectedProbes, 1);
  EXPECT_TRUE(second->Randomized);
  EXPECT_EQ(second->Vendor, "Acme");
  EXPECT_EQ(second->FirstSeen, 10);
  EXPECT_EQ(second->TS, 20);
  EXPECT_EQ(second->RSSI, -60);

  Client other = directed;
  other.SSID = "library";
  other.RSSI = -30;
  other.TS = 30;
  // A directed probe does replace the name, and -30 is stronger than -60, so it becomes the best
  // signal.
  Result<Client> third = db_->UpsertClient(other);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->SSID, "library");
  EXPECT_EQ(third->DirectedProbes, 2);
  EXPECT_EQ(third->RSSI, -30);

  // This second client has an older time, 5 against 30, so it is listed behind the first although
  // it was stored last.
  ASSERT_TRUE(db_->UpsertClient({.MAC = "00:11:22:33:44:55", .SSID = "x", .TS = 5}));
  Result<std::vector<Client>> listed = Committed().ListClients();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2U);
  EXPECT_EQ(listed->front().MAC, "02:11:22:33:44:55");
  EXPECT_EQ(listed->front().WildcardProbes, 1);
  EXPECT_EQ(Committed().Counts()->Clients, 2);
}

}  // namespace
}  // namespace marram::store::testing
