// Paged listings of access points and clients: the search, the orders, the
// window and its total, and that the rows are those of the whole listing.

#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "store/records.h"

namespace marram::api::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr double kTS = 1765870000.5;

constexpr const char* kA = "00:11:22:33:44:01";
constexpr const char* kB = "00:11:22:33:44:02";
constexpr const char* kC = "aa:bb:cc:00:00:03";
constexpr const char* kD = "00:11:22:33:44:04";

constexpr const char* kX = "02:00:00:00:00:01";
constexpr const char* kY = "02:00:00:00:00:02";
constexpr const char* kZ = "a4:00:00:00:00:03";

// The values of `key` in a listing's body, in order.
std::vector<std::string> valuesOf(const std::string& body, const std::string& key) {
  const std::regex value("\"" + key + R"re(":"([^"]*)")re");
  std::vector<std::string> values;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), value); it != std::sregex_iterator(); ++it) {
    values.push_back((*it)[1]);
  }
  return values;
}

struct PageCase {
  std::string Query;
  std::vector<std::string> Keys;  // in the order served
  std::string Total;
};

// Four access points and three clients whose texts and numbers tell the
// searches and the orders apart: "50..." SSIDs that only a literal "%" or "_"
// separates, ties in RSSI, an empty vendor and SSID.
class ListPagesTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    // clang-format off
    const std::vector<store::AP> aps = {
        {.BSSID = kA, .Vendor = "Acme", .SSID = "HomeNet", .Channel = 6, .Security = "WPA2", .RSSI = -50, .TS = kTS + 1},
        {.BSSID = kB, .Vendor = "Globex", .SSID = "50%_off", .Channel = 1, .Security = "OPEN", .RSSI = -70, .TS = kTS + 2},
        {.BSSID = kC, .Vendor = "Initech", .SSID = "50x off", .Channel = 11, .Security = "WPA3", .RSSI = -50, .TS = kTS + 3},
        {.BSSID = kD, .Vendor = "", .SSID = R"(back\slash)", .Band = 1, .Channel = 36, .Security = "WPA2", .RSSI = -60, .TS = kTS},
    };
    // clang-format on
    for (const store::AP& ap : aps) {
      ASSERT_TRUE(db_->UpsertAP(ap));
    }
    const std::vector<store::Client> clients = {
        {.MAC = kX, .Vendor = "Acme", .SSID = "CoffeeShop", .RSSI = -40, .TS = kTS},
        {.MAC = kY, .Vendor = "", .SSID = "100%_real", .RSSI = -40, .TS = kTS + 1},
        {.MAC = kZ, .Vendor = "Globex", .Wildcard = true, .RSSI = -80, .TS = kTS + 2},
    };
    for (const store::Client& client : clients) {
      ASSERT_TRUE(db_->UpsertClient(client));
    }
    ASSERT_TRUE(db_->Commit());
  }

  void expectPages(const std::string& path, const std::string& key, const std::vector<PageCase>& cases) {
    for (const PageCase& c : cases) {
      SCOPED_TRACE(path + "?" + c.Query);
      const HttpReply reply = Client().Get(path + "?" + c.Query);
      ASSERT_EQ(reply.Status, 200U) << reply.Body;
      EXPECT_EQ(reply.Header("content-type"), "application/json; charset=utf-8");
      EXPECT_THAT(valuesOf(reply.Body, key), ElementsAreArray(c.Keys));
      EXPECT_EQ(reply.Header("x-total-count"), c.Total);
    }
  }
};

TEST_F(ListPagesTest, SearchMatchesEachFieldIgnoringCaseAndTakesWildcardsLiterally) {
  expectPages("/api/aps", "bssid",
              {
                  {"q=homenet", {kA}, "1"},      // SSID
                  {"q=ACME", {kA}, "1"},         // vendor
                  {"q=AA%3ABB", {kC}, "1"},      // BSSID
                  {"q=open", {kB}, "1"},         // security
                  {"q=wpa", {kA, kD, kC}, "3"},  // by BSSID when no order is asked for
                  {"q=50%25", {kB}, "1"},        // "50%": not "50" followed by anything
                  {"q=_", {kB}, "1"},            // not any one character
                  {"q=%5C", {kD}, "1"},          // "\"
                  {"q=x+off", {kC}, "1"},        // "+" is a blank
                  {"q=nowhere", {}, "0"},
              });
  expectPages("/api/clients", "mac",
              {
                  {"q=coffeeshop", {kX}, "1"},  // SSID probed for
                  {"q=globex", {kZ}, "1"},      // vendor
                  {"q=A4%3A00", {kZ}, "1"},     // MAC
                  {"q=%25_", {kY}, "1"},
                  {"q=0%3A0", {kX, kY, kZ}, "3"},
              });
}

TEST_F(ListPagesTest, OrdersBreakTiesByKeyAscendingInEitherDirection) {
  expectPages("/api/aps", "bssid",
              {
                  {"sort=rssi", {kB, kD, kA, kC}, "4"},
                  {"sort=rssi&order=asc", {kB, kD, kA, kC}, "4"},
                  {"sort=rssi&order=desc", {kA, kC, kD, kB}, "4"},
                  {"sort=ts&order=desc", {kC, kB, kA, kD}, "4"},
                  {"sort=first_seen", {kD, kA, kB, kC}, "4"},
                  {"sort=channel", {kB, kA, kC, kD}, "4"},
                  {"sort=vendor", {kD, kA, kB, kC}, "4"},
                  {"sort=ssid", {kB, kC, kA, kD}, "4"},
                  {"sort=security&order=desc", {kC, kA, kD, kB}, "4"},
                  {"sort=frames&order=desc", {kA, kB, kD, kC}, "4"},
                  {"order=desc", {kC, kD, kB, kA}, "4"},
                  {"limit=10", {kA, kB, kD, kC}, "4"},
              });
  expectPages("/api/clients", "mac",
              {
                  {"sort=rssi&order=desc", {kX, kY, kZ}, "3"},
                  {"sort=rssi", {kZ, kX, kY}, "3"},
                  {"sort=ts&order=desc", {kZ, kY, kX}, "3"},
                  {"sort=ssid", {kZ, kY, kX}, "3"},
                  {"sort=mac&order=desc", {kZ, kY, kX}, "3"},
              });
}

TEST_F(ListPagesTest, ColumnFiltersNarrowTheRowsAndTheirTotal) {
  expectPages("/api/aps", "bssid",
              {
                  {"channel=6", {kA}, "1"},
                  {"band=1", {kD}, "1"},
                  {"band=0&q=wpa", {kA, kC}, "2"},
                  {"bssid=44%3A0", {kA, kB, kD}, "3"},
                  {"bssid=AA%3Abb", {kC}, "1"},
                  {"bssid=%25", {}, "0"},  // "%" as it is
                  {"rssi_min=-60", {kA, kD, kC}, "3"},
                  {"rssi_max=-60", {kB, kD}, "2"},
                  {"rssi_min=-65&rssi_max=-55", {kD}, "1"},
                  {"rssi_min=-60&sort=rssi&order=desc&offset=1&limit=1", {kC}, "3"},
                  {"channel=6&band=1", {}, "0"},
              });
  expectPages("/api/clients", "mac",
              {
                  {"mac=A4", {kZ}, "1"},
                  {"rssi_min=-40", {kX, kY}, "2"},
                  {"rssi_max=-50&q=globex", {kZ}, "1"},
              });
}

TEST_F(ListPagesTest, OffsetAndLimitCutAWindowOfTheMatchingRows) {
  expectPages("/api/aps", "bssid",
              {
                  {"offset=1&limit=2", {kB, kD}, "4"},
                  {"sort=rssi&order=desc&limit=1", {kA}, "4"},
                  {"sort=rssi&order=desc&offset=1&limit=1", {kC}, "4"},
                  {"q=wpa&offset=1&limit=1", {kD}, "3"},
                  {"offset=3", {kC}, "4"},
                  {"offset=4", {}, "4"},
                  {"offset=1000000&limit=1000", {}, "4"},
              });
  expectPages("/api/clients", "mac", {{"sort=rssi&offset=2", {kY}, "3"}});
  EXPECT_EQ(Client().Get("/api/aps?offset=4").Body, "[]\n");
}

// Pages walked one after another with ties in the order cover every row
// once: a dashboard scrolling through a flood sees no row twice.
TEST_F(ListPagesTest, PagesWalkedInTurnCoverEveryRowOnce) {
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE(db_->UpsertAP({.BSSID = fmt::format("02:be:ac:00:00:{:02x}", i), .RSSI = -60, .TS = kTS}));
  }
  ASSERT_TRUE(db_->Commit());
  std::vector<std::string> walked;
  for (int offset = 0; offset < 29; offset += 4) {
    const HttpReply page = Client().Get(fmt::format("/api/aps?sort=rssi&order=desc&limit=4&offset={}", offset));
    ASSERT_EQ(page.Header("x-total-count"), "29");
    const std::vector<std::string> keys = valuesOf(page.Body, "bssid");
    walked.insert(walked.end(), keys.begin(), keys.end());
  }
  std::vector<std::string> byKey = valuesOf(Client().Get("/api/aps?limit=1000").Body, "bssid");
  ASSERT_EQ(byKey.size(), 29U);
  // -50 (A, C), then the -60s (D and the 25) by BSSID, then B's -70.
  std::vector<std::string> expected = {kA, kC};
  for (const std::string& bssid : byKey) {
    if (bssid != kA && bssid != kB && bssid != kC) {
      expected.push_back(bssid);
    }
  }
  expected.emplace_back(kB);
  EXPECT_EQ(walked, expected);
}

// The paged rows are the very rows of the whole listing, decorated by the
// operator's lists, and the whole listing is answered as before: without
// the total, in the order of the last sighting.
TEST_F(ListPagesTest, PagedRowsAreTheListingsRowsAndTheListingIsUnchanged) {
  ASSERT_TRUE(db_->AddFriendly({.SSID = "HomeNet", .Added = kTS}));
  ASSERT_TRUE(db_->AddManualRogue({.BSSID = kB, .Added = kTS}));
  ASSERT_TRUE(db_->MergeAPGroups(kC, kD, kTS));
  for (const std::string target : {"/api/aps", "/api/aps?q=", "/api/aps?unknown=1"}) {
    SCOPED_TRACE(target);
    const HttpReply whole = Client().Get(target);
    EXPECT_EQ(whole.Header("x-total-count"), "");
    EXPECT_THAT(valuesOf(whole.Body, "bssid"), ElementsAreArray({kC, kB, kA, kD}));
  }
  const std::string whole = Client().Get("/api/aps").Body;
  EXPECT_THAT(whole, HasSubstr(R"("friendly":true)"));
  EXPECT_THAT(whole, HasSubstr(R"("manual_rogue":true,"manual_rogue_id":)"));
  EXPECT_THAT(whole, HasSubstr(R"("group_key":"grp:)"));
  for (const char* bssid : {kA, kB, kC, kD}) {
    SCOPED_TRACE(bssid);
    const std::string page = Client().Get(std::string("/api/aps?q=") + bssid).Body;
    ASSERT_TRUE(page.starts_with("[{") && page.ends_with("}]\n")) << page;
    EXPECT_THAT(whole, HasSubstr(page.substr(1, page.size() - 3)));
  }

  const HttpReply clients = Client().Get("/api/clients");
  EXPECT_EQ(clients.Header("x-total-count"), "");
  EXPECT_THAT(valuesOf(clients.Body, "mac"), ElementsAreArray({kZ, kY, kX}));
  const std::string page = Client().Get(std::string("/api/clients?q=") + kY).Body;
  EXPECT_THAT(clients.Body, HasSubstr(page.substr(1, page.size() - 3)));
}

}  // namespace
}  // namespace marram::api::testing
