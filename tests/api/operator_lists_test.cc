// The operator's lists, maintenance and alert endpoints: what they store and
// the answers they give, keys in alphabetical order.

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "common/clock.h"
#include "store/records.h"
#include "support/wait.h"
#include "wids/engine.h"

namespace marram::api::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

using ListsTest = ApiTest;

// Three notations of one address must collapse into a single row, so each post in the loop answers
// with id 1. The reply says "added" even when the entry already existed.
TEST_F(ListsTest, AddingNormalisesTheBSSIDAndUpdatesAnExistingEntry) {
  for (const std::string bssid : {"AA-BB-CC-DD-EE-FF", "aabb.ccdd.eeff", "aA:Bb:cC:dD:eE:fF"}) {
    SCOPED_TRACE(bssid);
    const HttpReply reply =
        Client().Post("/api/allowlist", R"({"bssid":")" + bssid + R"(","ssid":"Home","label":"mine"})");
    EXPECT_EQ(reply.Status, 200U);
    EXPECT_EQ(reply.Body, R"({"bssid":"aa:bb:cc:dd:ee:ff","id":1,"ssid":"Home","status":"added"})"
                          "\n");
  }
  EXPECT_EQ(Client().Post("/api/allowlist", R"({"SSID":"Cafe <&>"})").Body,
            R"({"bssid":"","id":2,"ssid":"Cafe \u003c\u0026\u003e","status":"added"})"
            "\n");
  const std::string list = Client().Get("/api/allowlist").Body;
  // Each entry is one flat object, so opening braces count rows: one for the three posts of the
  // same address and one for the cafe.
  EXPECT_EQ(std::count(list.begin(), list.end(), '{'), 2);
  EXPECT_THAT(list, HasSubstr(R"({"id":2,"bssid":"","ssid":"Cafe \u003c\u0026\u003e","label":"","added":)"));
  EXPECT_THAT(list, HasSubstr(R"({"id":1,"bssid":"aa:bb:cc:dd:ee:ff","ssid":"Home","label":"mine","added":)"));
}

TEST_F(ListsTest, RemovingByIDIsQuietAboutMissingRows) {
  ASSERT_EQ(Client().Post("/api/rogue", R"({"bssid":"00:11:22:33:44:55"})").Status, 200U);
  // The second delete of rogue 1 finds the row already gone and 99 was never added, yet both
  // answer as a successful removal. The last target shows that an ID with a plus sign is accepted.
  for (const std::string target : {"/api/rogue/1", "/api/rogue/1", "/api/allowlist/99", "/api/incidents/+5"}) {
    SCOPED_TRACE(target);
    const HttpReply reply = Client().Delete(target);
    EXPECT_EQ(reply.Status, 200U);
    EXPECT_EQ(reply.Body, R"({"status":"removed"})"
                          "\n");
  }
  EXPECT_EQ(Client().Get("/api/rogue").Body, "[]\n");
}

TEST_F(ListsTest, GroupsMergeAndSplit) {
  // The two addresses use different notations and the second key has mixed case. The group key is
  // "grp:" followed by the first address in its colon form.
  const HttpReply merged =
      Client().Post("/api/apgroup", R"({"bssid":"00-11-22-33-44-01","Merge_With":"0011.2233.4402"})");
  EXPECT_EQ(merged.Status, 200U);
  EXPECT_EQ(merged.Body, R"({"group_key":"grp:00:11:22:33:44:01","status":"merged"})"
                         "\n");
  // This access point is stored only after the merge and under the second address, so it must pick
  // up its group by address when listed.
  ASSERT_TRUE(db_->UpsertAP({.BSSID = "00:11:22:33:44:02", .TS = 1}));
  ASSERT_TRUE(db_->Commit());
  EXPECT_THAT(Client().Get("/api/aps").Body, HasSubstr(R"("group_key":"grp:00:11:22:33:44:01")"));

  EXPECT_EQ(Client().Delete("/api/apgroup/00-11-22-33-44-02").Body, R"({"status":"removed"})"
                                                                    "\n");
  // An ungrouped access point has no group_key at all, rather than an empty one.
  EXPECT_THAT(Client().Get("/api/aps").Body, ::testing::Not(HasSubstr("group_key")));
}

TEST_F(ListsTest, PurgeKeepsTheListsAndFactoryResetEmptiesThem) {
  ASSERT_EQ(Client().Post("/api/allowlist", R"({"ssid":"Home"})").Status, 200U);
  ASSERT_EQ(Client().Post("/api/radio_role", R"({"radio_id":1,"role":"capture"})").Status, 200U);
  ASSERT_TRUE(db_->InsertIncident({.TS = 1, .Reason = "evil_twin"}));
  ASSERT_TRUE(db_->UpsertAP({.BSSID = "00:11:22:33:44:02", .TS = 1}));
  ASSERT_TRUE(db_->Commit());

  EXPECT_EQ(Client().Delete("/api/incidents").Body, R"({"status":"cleared"})"
                                                    "\n");
  EXPECT_EQ(Client().Get("/api/incidents").Body, "[]\n");

  // Purge drops the access point but must leave the operator's allowlist alone; only the factory
  // reset below empties that and the radio roles.
  EXPECT_EQ(Client().Post("/api/purge").Body, R"({"status":"purged"})"
                                              "\n");
  EXPECT_EQ(Client().Get("/api/aps").Body, "[]\n");
  EXPECT_THAT(Client().Get("/api/allowlist").Body, HasSubstr("Home"));

  EXPECT_EQ(Client().Post("/api/factory-reset").Body, R"({"status":"reset"})"
                                                      "\n");
  EXPECT_EQ(Client().Get("/api/allowlist").Body, "[]\n");
  const auto roles = store_->Read().RadioRoles();
  ASSERT_TRUE(roles);
  EXPECT_TRUE(roles->empty());
}

TEST_F(ListsTest, StoredRolesReachTheRadioTableAtStart) {
  ASSERT_TRUE(db_->SetRadioRole(3, "idle"));
  // The role has to be in the database before this call, because the radio table takes stored
  // roles over at start.
  Start({});
  EXPECT_THAT(Client().Get("/api/radios").Body, HasSubstr(R"("radio_id":3,)"));
  EXPECT_THAT(Client().Get("/api/radios").Body, HasSubstr(R"("role":"idle")"));
}

class WidsTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    engine_ = &wids_;
  }

  // Borrowed from the fixture, not owned; null until SetUp has run.
  wids::Engine* engine_ = nullptr;
};

TEST_F(WidsTest, AlertsAreAcknowledgedAndResolvedByTheirEscapedID) {
  engine_->Observe({.TS = NowUnix(), .Reason = "deauth_flood", .BSSID = "aa:bb:cc:dd:ee:ff", .Count = 10});
  // An alert's ID is its reason, a bar and the BSSID. Here %7C stands for the bar and each %3A for
  // a colon.
  const std::string id = "deauth_flood%7Caa%3Abb%3Acc%3Add%3Aee%3Aff";

  const HttpReply acked = Client().Post("/api/wids/alerts/" + id + "/ack");
  EXPECT_EQ(acked.Status, 200U);
  EXPECT_THAT(acked.Body, HasSubstr(R"("id":"deauth_flood|aa:bb:cc:dd:ee:ff")"));
  EXPECT_THAT(acked.Body, HasSubstr(R"("state":"acked")"));

  // The same ID works unescaped, so both spellings must reach one alert.
  const HttpReply resolved = Client().Post("/api/wids/alerts/deauth_flood|aa:bb:cc:dd:ee:ff/resolve");
  EXPECT_EQ(resolved.Status, 200U);
  EXPECT_THAT(resolved.Body, HasSubstr(R"("state":"resolved")"));

  // Once resolved, the alert is gone for both actions: even a repeated resolve answers 404, unlike
  // the quiet deletes of the lists.
  for (const std::string action : {"ack", "resolve"}) {
    const HttpReply gone = Client().Post(fmt::format("/api/wids/alerts/{}/{}", id, action));
    EXPECT_EQ(gone.Status, 404U);
    EXPECT_EQ(gone.Body, R"json({"error":"no such WIDS alert (it may already be resolved)"})json"
                         "\n");
  }
  EXPECT_EQ(Client().Post("/api/wids/alerts/nothing/ack").Status, 404U);
}

TEST_F(WidsTest, StatusJoinsRadioHealthAndAlerts) {
  // Setting a role is enough to list radio 1, but "monitoring" stays false although that role is
  // "wids".
  radios_.SetRole(1, "wids");
  engine_->Observe({.TS = NowUnix(), .Reason = "evil_twin", .BSSID = "aa:bb:cc:dd:ee:ff", .Count = 1});
  const HttpReply status = Client().Get("/api/wids/status");
  EXPECT_EQ(status.Status, 200U);
  // MatchesRegex has to match the whole body, so this also fixes the order of the three parts and
  // that nothing follows the alerts but the newline.
  EXPECT_THAT(status.Body, MatchesRegex(R"(\{"monitoring":false,"radios":\[\{"radio_id":1,.*"role":"wids".*\}\],)"
                                        R"("alerts":\[\{"id":"evil_twin\|aa:bb:cc:dd:ee:ff".*\}\]\})"
                                        "\n"));
}

}  // namespace
}  // namespace marram::api::testing
