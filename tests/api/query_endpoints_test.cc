// The read-only query endpoints: what they list and the JSON they list it
// in, key by key.

#include <cmath>
#include <cstdint>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "common/clock.h"
#include "store/records.h"

namespace marram::api::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using QueryTest = ApiTest;

// The half second is exact in binary, so the value comes back in JSON digit for digit, also after
// whole seconds are added.
constexpr double kTS = 1765870000.5;

// A beacon's MAC header from `bssid` (24 bytes), with two body bytes.
Bytes beacon(std::uint8_t last) {
  // The first two bytes are the frame control field, which the frames endpoint reports as a
  // management beacon; the next two are the duration. The broadcast receiver address follows.
  Bytes mpdu = {0x80, 0x00, 0x00, 0x00};
  mpdu.insert(mpdu.end(), 6, 0xff);
  // The same address goes in twice, as transmitter and as BSSID, so addr2 and addr3 come out equal
  // in the listing.
  for (int i = 0; i < 2; ++i) {
    mpdu.insert(mpdu.end(), {0x00, 0x11, 0x22, 0x33, 0x44, last});
  }
  // The sequence control field takes the header to 4 + 6 + 12 + 2 = 24 bytes, and the last two
  // bytes are body, giving the mpdu_len of 26 expected below.
  mpdu.insert(mpdu.end(), {0x10, 0x00, 0xaa, 0xbb});
  return mpdu;
}

TEST_F(QueryTest, EmptyStoreListsNothing) {
  // The last two targets leave their parameters empty, which must count as not given rather than
  // as a bad number.
  for (const std::string target :
       {"/api/aps", "/api/clients", "/api/incidents", "/api/frames", "/api/radios", "/api/airtime", "/api/allowlist",
        "/api/rogue", "/api/incidents?limit=", "/api/frames?radio_id=&limit="}) {
    SCOPED_TRACE(target);
    const HttpReply reply = Client().Get(target);
    EXPECT_EQ(reply.Status, 200U);
    EXPECT_EQ(reply.Header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.Body, "[]\n");
  }
  // Status is one object rather than a list, so on an empty store it still shows every key, with
  // zero counts and empty arrays.
  EXPECT_EQ(Client().Get("/api/status").Body,
            R"({"frames":0,"aps":0,"clients":0,"incidents":0,"radios":[],"dropped_messages":0,"dropped_by_port":[]})"
            "\n");
}

TEST_F(QueryTest, StatusCountsRowsAndListsRadios) {
  ASSERT_TRUE(db_->InsertFrame({.TS = kTS, .RadioID = 0, .MPDU = beacon(1)}));
  ASSERT_TRUE(db_->UpsertAP({.BSSID = "00:11:22:33:44:01", .SSID = "Home", .TS = kTS}));
  ASSERT_TRUE(db_->Commit());
  // A role alone puts radio 2 in the table before it has reported anything, which is why its mode,
  // band and channel read -1 and its link is down.
  radios_.SetRole(2, "wids");
  // Losses are kept in two places: this one gives the total and the count per port, while the next
  // line gives dropped_frames of radio 2.
  losses_.Add("/dev/ttyACM1");
  radios_.CountDropped("/dev/ttyACM1", 2);
  // The stored frame came from radio 0, yet only radio 2 is listed, with no frames: the radios
  // come from the live table, not from the stored rows.
  EXPECT_EQ(Client().Get("/api/status").Body,
            R"({"frames":1,"aps":1,"clients":0,"incidents":0,"radios":[{"radio_id":2,"port":"","band_mask":0,)"
            R"("features":0,"hw_id":0,"max_tx_dbm":0,"fw_major":0,"fw_minor":0,"has_caps":false,"mode":-1,)"
            R"("band":-1,"channel":-1,"width":0,"hop_count":0,"hop_dwell_ms":0,"frames":0,"last_seen":0,)"
            R"("dropped_frames":1,"role":"wids","uptime_s":0,"radio_captured":0,"radio_dropped_crc":0,)"
            R"("radio_dropped_buf":0,"last_report":0,"link":"down"}],"dropped_messages":1,)"
            R"("dropped_by_port":[{"port":"/dev/ttyACM1","dropped_messages":1}]})"
            "\n");
}

TEST_F(QueryTest, FramesAreDecodedNewestFirstAndFilteredByRadio) {
  ASSERT_TRUE(db_->InsertFrame({.TS = kTS, .RadioID = 2, .Band = 0, .Channel = 6, .RSSI = -40, .MPDU = beacon(1)}));
  // Too short for a MAC header: listed without its decoding.
  ASSERT_TRUE(db_->InsertFrame({.TS = kTS + 1,
                                .RadioID = 0,
                                .Band = 1,
                                .Channel = 36,
                                .Width = 1,
                                .RSSI = -70,
                                .Truncated = true,
                                .MPDU = {0x80}}));
  ASSERT_TRUE(db_->Commit());
  // One byte cannot be decoded, so the type, subtype and address keys are left out instead of
  // being sent empty. The row itself stays, with its length of 1.
  const std::string shortRow =
      R"({"ts":1765870001.5,"radio_id":0,"band":1,"channel":36,"width":1,"rssi":-70,"truncated":true,"mpdu_len":1})";
  const std::string beaconRow =
      R"({"ts":1765870000.5,"radio_id":2,"band":0,"channel":6,"width":0,"rssi":-40,"truncated":false,"mpdu_len":26,)"
      R"("type":"management","subtype":"beacon","addr1":"ff:ff:ff:ff:ff:ff","addr2":"00:11:22:33:44:01",)"
      R"("addr3":"00:11:22:33:44:01"})";
  EXPECT_EQ(Client().Get("/api/frames").Body, "[" + shortRow + "," + beaconRow + "]\n");
  // The limit applies after sorting, so it keeps the newest frame, here the short one stored a
  // second later.
  EXPECT_EQ(Client().Get("/api/frames?limit=1").Body, "[" + shortRow + "]\n");
  EXPECT_EQ(Client().Get("/api/frames?radio_id=2").Body, "[" + beaconRow + "]\n");
  // An unknown radio gives an empty list and not an error.
  EXPECT_EQ(Client().Get("/api/frames?radio_id=3").Body, "[]\n");
}

TEST_F(QueryTest, AccessPointsCarryTheirListDecoration) {
  ASSERT_TRUE(db_->UpsertAP({.BSSID = "00:11:22:33:44:01",
                             .Vendor = "Acme",
                             .SSID = "Home <&>",
                             .Band = 0,
                             .Channel = 6,
                             .Security = "WPA2",
                             .RSSI = -50,
                             .TS = kTS}));
  // This entry names no BSSID, so the access point can only become friendly through its SSID; the
  // rogue entry below matches by address instead.
  ASSERT_TRUE(db_->AddFriendly({.SSID = "Home <&>", .Added = kTS}));
  const auto rogue = db_->AddManualRogue({.BSSID = "00:11:22:33:44:01", .Added = kTS});  // commits the AP too
  ASSERT_TRUE(rogue);
  const HttpReply reply = Client().Get("/api/aps");
  // Both marks may stand on one access point. After a single sighting first_seen equals ts and
  // frames is 1, and the rogue entry's own ID is included so that the entry can be removed by it.
  EXPECT_EQ(reply.Body,
            R"([{"bssid":"00:11:22:33:44:01","vendor":"Acme","ssid":"Home \u003c\u0026\u003e","band":0,"channel":6,)"
            R"("width":0,"security":"WPA2","rssi":-50,"ts":1765870000.5,"first_seen":1765870000.5,"frames":1,)"
            R"("friendly":true,"manual_rogue":true,"manual_rogue_id":)" +
                std::to_string(*rogue) + "}]\n");
}

TEST_F(QueryTest, IncidentsAndClientsAreListedNewestFirst) {
  for (int i = 0; i < 3; ++i) {
    // Time and count rise together, so the row that survives the limit of 1 is easy to tell: the
    // third has id 3, time kTS + 2 and count 12.
    ASSERT_TRUE(db_->InsertIncident({.TS = kTS + i,
                                     .Reason = "deauth_flood",
                                     .BSSID = "00:11:22:33:44:01",
                                     .Count = 10 + i,
                                     .WindowS = 10,
                                     .Raw = R"({"frames":10})"}));
  }
  ASSERT_TRUE(db_->Commit());
  // The raw details are sent as a JSON string with its quotes escaped, not as a nested object, so
  // a client has to parse them a second time.
  EXPECT_EQ(Client().Get("/api/incidents?limit=1").Body,
            R"([{"id":3,"ts":1765870002.5,"reason":"deauth_flood","bssid":"00:11:22:33:44:01","count":12,)"
            R"("window_s":10,"raw":"{\"frames\":10}"}])"
            "\n");
  ASSERT_TRUE(db_->UpsertClient({.MAC = "02:00:00:00:00:01", .SSID = "Home", .RSSI = -60, .TS = kTS}));
  ASSERT_TRUE(db_->Commit());
  // The address has its locally administered bit set and "randomized" is still false, so the
  // endpoint does not work the flag out from the address.
  EXPECT_THAT(Client().Get("/api/clients").Body,
              StartsWith(R"([{"mac":"02:00:00:00:00:01","vendor":"","randomized":false,"ssid":"Home","rssi":-60,)"));
}

TEST_F(QueryTest, AirtimeCoversTheWindowBeforeNow) {
  const double now = std::floor(NowUnix());
  // Ten seconds ago lies inside the default window. The second access point, 3000 seconds back,
  // lies outside it and shows up only when 3600 is asked for.
  ASSERT_TRUE(db_->RollupFrame("00:11:22:33:44:01", 0, 6, -45, now - 10));
  ASSERT_TRUE(db_->RollupFrame("00:11:22:33:44:02", 0, 1, -80, now - 3000));
  ASSERT_TRUE(db_->Commit());
  // The histogram has eight signal buckets; the single frame at -45 falls into the seventh.
  EXPECT_EQ(Client().Get("/api/airtime").Body,
            R"([{"bssid":"00:11:22:33:44:01","band":0,"channel":6,"frames":1,"avg_rssi":-45,)"
            R"("histogram":[0,0,0,0,0,0,1,0]}])"
            "\n");
  EXPECT_THAT(Client().Get("/api/airtime?window=3600").Body, HasSubstr("00:11:22:33:44:02"));

  // Gives the start of the minute holding a time, in whole seconds: 1765870000.5 becomes
  // 1765869960.
  const auto minute = [](double ts) { return std::to_string(static_cast<std::int64_t>(std::floor(ts / 60)) * 60); };
  EXPECT_EQ(Client().Get("/api/airtime/minutes").Body,
            R"([{"minute":)" + minute(now - 10) + R"(,"band":0,"channel":6,"frames":1}])" + "\n");
  // Minutes run oldest first, so the wider window puts the frame from 3000 seconds ago at the
  // front, unlike frames and incidents, which start with the newest.
  EXPECT_THAT(Client().Get("/api/airtime/minutes?window=3600").Body,
              StartsWith(R"([{"minute":)" + minute(now - 3000) + R"(,"band":0,"channel":1,"frames":1})"));

  // One access point's signal per minute, its address in any usual notation.
  EXPECT_EQ(Client().Get("/api/aps/00-11-22-33-44-01/signal").Body,
            R"([{"minute":)" + minute(now - 10) + R"(,"frames":1,"avg_rssi":-45}])" + "\n");
  // This access point has data, but none within the default window, so the answer is an empty list
  // with no error.
  EXPECT_EQ(Client().Get("/api/aps/00:11:22:33:44:02/signal").Body, "[]\n");
  EXPECT_THAT(Client().Get("/api/aps/00:11:22:33:44:02/signal?window=3600").Body,
              StartsWith(R"([{"minute":)" + minute(now - 3000) + R"(,"frames":1,"avg_rssi":-80})"));
}

}  // namespace
}  // namespace marram::api::testing
