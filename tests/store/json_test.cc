/*
 * Pins the exact JSON text of the store's records, and the extra fields an access point gains from
 * the friendly, rogue and group lists. Records are compared as whole strings, so a change in key
 * order, number format or escaping fails a test. DecorateAP is run against the lists of a real
 * store, before and after they are filled.
 */
#include "store/json.h"

#include <gtest/gtest.h>

#include "store/ap_row.h"
#include "store_fixture.h"

namespace marram::store {
namespace {

// ToJson is picked by overload on the record's type, and a fresh writer per call keeps one
// record's text out of the next.
template <typename T>
std::string json(const T& record) {
  JsonWriter w;
  ToJson(w, record);
  return w.Take();
}

TEST(StoreJson, RecordsKeepKeyOrderAndOmitEmptyValues) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {json(AP{.BSSID = "50:c7:bf:11:22:33",
               .Vendor = "TP-Link",
               .SSID = "<Home>",
               .Band = 0,
               .Channel = 6,
               .Width = 1,
               .Security = "wpa2",
               .RSSI = -45,
               .TS = 1700000001.5,
               .FirstSeen = 1700000000,
               .Frames = 3}),
       R"({"bssid":"50:c7:bf:11:22:33","vendor":"TP-Link","ssid":"\u003cHome\u003e","band":0,"channel":6,)"
       R"("width":1,"security":"wpa2","rssi":-45,"ts":1700000001.5,"first_seen":1700000000,"frames":3})"},
      {json(AP{.BSSID = "aa:bb:cc:dd:ee:ff", .TS = 2}),
       R"({"bssid":"aa:bb:cc:dd:ee:ff","vendor":"","ssid":"","band":0,"channel":0,"width":0,"security":"",)"
       R"("rssi":0,"ts":2})"},
      {json(Client{.MAC = "de:ad:be:ef:12:34", .Randomized = true, .Wildcard = true, .RSSI = -60, .TS = 5}),
       R"({"mac":"de:ad:be:ef:12:34","vendor":"","randomized":true,"ssid":"","wildcard":true,"rssi":-60,"ts":5})"},
      {json(Client{.MAC = "b8:27:eb:aa:bb:cc",
                   .Vendor = "Raspberry Pi Foundation",
                   .SSID = "HomeNetwork",
                   .RSSI = -55,
                   .TS = 9,
                   .FirstSeen = 1,
                   .WildcardProbes = 2,
                   .DirectedProbes = 7}),
       R"({"mac":"b8:27:eb:aa:bb:cc","vendor":"Raspberry Pi Foundation","randomized":false,"ssid":"HomeNetwork",)"
       R"("rssi":-55,"ts":9,"first_seen":1,"wildcard_probes":2,"directed_probes":7})"},
      {json(Incident{.TS = 10.5,
                     .Reason = "deauth_flood",
                     .BSSID = "aa:bb:cc:dd:ee:ff",
                     .Count = 10,
                     .WindowS = 10,
                     .Raw = R"({"a":1})"}),
       R"({"ts":10.5,"reason":"deauth_flood","bssid":"aa:bb:cc:dd:ee:ff","count":10,"window_s":10,)"
       R"("raw":"{\"a\":1}"})"},
      {json(Incident{.ID = 4, .TS = 1, .Reason = "evil_twin"}),
       R"({"id":4,"ts":1,"reason":"evil_twin","bssid":"","count":0,"window_s":0,"raw":""})"},
      {json(AirtimeRow{.BSSID = "aa:bb:cc:dd:ee:ff",
                       .Band = 1,
                       .Channel = 36,
                       .Frames = 3,
                       .AvgRSSI = -51.5,
                       .Histogram = {0, 0, 0, 0, 1, 2, 0, 0}}),
       R"({"bssid":"aa:bb:cc:dd:ee:ff","band":1,"channel":36,"frames":3,"avg_rssi":-51.5,)"
       R"("histogram":[0,0,0,0,1,2,0,0]})"},
      {json(FriendlyNetwork{.ID = 2, .SSID = "Office", .Label = "mesh", .Added = 1700000000}),
       R"({"id":2,"bssid":"","ssid":"Office","label":"mesh","added":1700000000})"},
      {json(ManualRogue{.ID = 3, .BSSID = "de:ad:be:ef:00:01"}),
       R"({"id":3,"bssid":"de:ad:be:ef:00:01","ssid":"","label":"","added":0})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
}

class APRowTest : public testing::StoreTest {};

TEST_F(APRowTest, DecorationFollowsTheListsAndGroups) {
  const AP ap{.BSSID = "aa:bb:cc:dd:ee:01", .SSID = "Office", .TS = 1};
  // Taken before the lists are filled. The two flags are written even when false, while the ids
  // and the group key are absent.
  const APRow plain = DecorateAP(db_->Lists(), ap);
  EXPECT_EQ(json(plain), R"({"bssid":"aa:bb:cc:dd:ee:01","vendor":"","ssid":"Office","band":0,"channel":0,)"
                         R"("width":0,"security":"","rssi":0,"ts":1,"friendly":false,"manual_rogue":false})");

  ASSERT_TRUE(db_->AddFriendly({.SSID = "Office"}).has_value());
  const auto rogueID = db_->AddManualRogue({.BSSID = "aa:bb:cc:dd:ee:01"});
  ASSERT_TRUE(rogueID.has_value());
  // In this merge the key is "grp:" followed by the first of the two addresses.
  const auto key = db_->MergeAPGroups("aa:bb:cc:dd:ee:01", "aa:bb:cc:dd:ee:02", 5);
  ASSERT_TRUE(key.has_value());

  const APRow decorated = DecorateAP(db_->Lists(), ap);
  EXPECT_TRUE(decorated.Friendly);
  EXPECT_EQ(decorated.FriendlyID, 0) << "an SSID-wide entry carries no id";
  EXPECT_TRUE(decorated.ManualRogue);
  EXPECT_EQ(decorated.ManualRogueID, *rogueID);
  EXPECT_EQ(decorated.GroupKey, "grp:aa:bb:cc:dd:ee:01");
  // The last 38 characters of the plain text are its two false flags and the closing brace, so its
  // length minus 38 is where "friendly" begins. Both texts are the same up to there, so the offset
  // holds for the decorated one too. No friendly_id follows, because FriendlyID is 0.
  EXPECT_EQ(json(decorated).substr(json(plain).size() - 38),
            R"("friendly":true,"manual_rogue":true,"manual_rogue_id":)" + std::to_string(*rogueID) +
                R"(,"group_key":"grp:aa:bb:cc:dd:ee:01"})");
}

}  // namespace
}  // namespace marram::store
