// Radio control: which command each request builds, which radios it is
// addressed to, and what it stores for the link to re-apply.

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "common/text_format.h"
#include "regdomain/regdomain.h"

namespace marram::api::testing {
namespace {

using ::testing::IsEmpty;

// Tests share the fixture's sender, database and role table: each request goes through expectSent,
// and storedChannels then shows whether the handler also recorded a setting. Requests without a
// radio_id go to several radios, those with one to that radio alone.
class RadioControlTest : public ApiTest {
 protected:
  // Expects `body` posted to `target` to answer 200 with `answer` and to
  // send exactly `sent`.
  void expectSent(const std::string& target, const std::string& body, const std::string& answer,
                  const std::vector<std::string>& sent) {
    sender_.Clear();
    const HttpReply reply = Client().Post(target, body);
    EXPECT_EQ(reply.Status, 200U) << reply.Body;
    EXPECT_EQ(reply.Body, answer + "\n");
    EXPECT_EQ(sender_.Sent(), sent);
  }

  // A failed read is recorded as a test failure and then yields an empty map, so callers can
  // compare without checking.
  std::map<std::int64_t, store::RadioChannel> storedChannels() {
    const auto channels = db_->RadioChannels();
    EXPECT_TRUE(channels) << channels.error().Message();
    return channels ? *channels : std::map<std::int64_t, store::RadioChannel>{};
  }

  // "channel_set dwell=<dwell> [0/<c>/0 ...]" over a domain's channels.
  static std::string domainHopSet(std::string_view country, int dwell) {
    // Channels come from the regdomain table, each on band 0 with width 0, so expectations follow
    // that table. A domain of channels 1 and 6 with dwell 250 gives "channel_set dwell=250 [0/1/0
    // 0/6/0]".
    std::vector<std::string> refs;
    for (const std::uint8_t channel : regdomain::Lookup(country).first.Channels) {
      refs.push_back("0/" + std::to_string(channel) + "/0");
    }
    return "channel_set dwell=" + std::to_string(dwell) + " " + FormatList(refs);
  }
};

constexpr std::string_view kSent = R"({"status":"sent"})";

// Without a radio_id each eligible radio gets its own relay command. Radio 0, which has no role
// set, takes both the channel and the start; survey takes the channel but not the start; wids and
// idle take neither.
TEST_F(RadioControlTest, BroadcastsReachTheRadiosTheirRolesAllow) {
  radios_.SetRole(1, "wids");
  radios_.SetRole(2, "idle");
  radios_.SetRole(3, "survey");
  expectSent("/api/channel", R"({"band":0,"channel":6})", std::string(kSent),
             {"relay 0: set_channel 0/6/0", "relay 3: set_channel 0/6/0"});
  expectSent("/api/start", "", std::string(kSent), {"relay 0: start"});

  // With capture on radio 0 and any on radio 3, both take the stop, but the survey goes to radio 3
  // alone.
  radios_.SetRole(0, "capture");
  radios_.SetRole(3, "any");
  expectSent("/api/stop", "{}", std::string(kSent), {"relay 0: stop", "relay 3: stop"});
  expectSent("/api/survey", "", R"({"channels":11,"country":"US","dwell_ms":250,"recognized":true,"status":"sent"})",
             {"relay 3: " + domainHopSet("US", 250)});
  EXPECT_THAT(storedChannels(), IsEmpty());
}

TEST_F(RadioControlTest, OneRadioIsAddressedThroughARelayWhateverItsRole) {
  radios_.SetRole(2, "idle");
  expectSent("/api/start", R"({"radio_id":2})", std::string(kSent), {"relay 2: start"});
  // Id 0 is a real target, not a missing one, and the key also matches in capitals.
  expectSent("/api/stop", R"({"RADIO_ID":0})", std::string(kSent), {"relay 0: stop"});
  // A dwell of 0 becomes 250, in the answer as well as in the command. The country is looked up as
  // GB but echoed as it was written.
  expectSent("/api/survey", R"({"radio_id":1,"country":"gb","dwell_ms":0})",
             R"({"channels":13,"country":"gb","dwell_ms":250,"recognized":true,"status":"sent"})",
             {"relay 1: " + domainHopSet("GB", 250)});
  // An unknown country is not refused: the survey still goes out and the answer counts the
  // fallback domain's channels. The dwell of 65535 passes unchanged.
  expectSent("/api/survey", R"({"radio_id":1,"country":"zz","dwell_ms":65535})",
             R"({"channels":)" + std::to_string(regdomain::Fallback().Channels.size()) +
                 R"(,"country":"zz","dwell_ms":65535,"recognized":false,"status":"sent"})",
             {"relay 1: " + domainHopSet("zz", 65535)});
  // Even when aimed at one radio, start, stop and survey store nothing, unlike channel and hopset.
  EXPECT_THAT(storedChannels(), IsEmpty());
}

TEST_F(RadioControlTest, ChannelForOneRadioIsStored) {
  expectSent("/api/channel", R"({"band":0,"channel":6,"width":1,"radio_id":2})", std::string(kSent),
             {"relay 2: set_channel 0/6/1"});
  expectSent("/api/channel", R"({"band":1,"channel":36,"radio_id":3})", std::string(kSent),
             {"relay 3: set_channel 1/36/0"});
  // Each radio has its own entry. The omitted width is stored as 0, and the hop fields stay empty
  // because a fixed channel was set.
  EXPECT_EQ(storedChannels(), (std::map<std::int64_t, store::RadioChannel>{
                                  {2, {.Band = 0, .Channel = 6, .Width = 1, .HopChannels = {}, .HopDwellMs = 0}},
                                  {3, {.Band = 1, .Channel = 36, .Width = 0, .HopChannels = {}, .HopDwellMs = 0}},
                              }));
}

TEST_F(RadioControlTest, FortyMegahertzNeedsALegalSecondaryInTheCountry) {
  // Channel 9 above needs 13: not in the US, in Great Britain.
  EXPECT_EQ(Client().Post("/api/channel", R"({"band":0,"channel":9,"width":1,"radio_id":0})").Status, 400U);
  // Only the country differs from the refused request; without one the US applies. Width 1 asks
  // for the secondary four channels up, width 2 for the one four down.
  expectSent("/api/channel", R"({"band":0,"channel":9,"width":1,"country":"gb","radio_id":0})", std::string(kSent),
             {"relay 0: set_channel 0/9/1"});
  // Channel 5 below needs 1.
  expectSent("/api/channel", R"({"band":0,"channel":5,"width":2,"radio_id":0})", std::string(kSent),
             {"relay 0: set_channel 0/5/2"});
}

TEST_F(RadioControlTest, HopSetForOneRadioIsStoredAndWithoutOneGoesToAll) {
  radios_.SetRole(1, "idle");
  expectSent("/api/hopset", R"({"channels":[1,6,11],"dwell_ms":0,"radio_id":2})",
             R"({"channels":3,"dwell_ms":250,"status":"sent"})",
             {"relay 2: channel_set dwell=250 [0/1/0 0/6/0 0/11/0]"});
  // The entry holds the dwell of 250 that was sent, not the 0 that was requested, and Channel
  // stays 0 because the radio hops.
  EXPECT_EQ(storedChannels(),
            (std::map<std::int64_t, store::RadioChannel>{
                {2, {.Band = 0, .Channel = 0, .Width = 0, .HopChannels = {1, 6, 11}, .HopDwellMs = 250}}}));

  // Roles are not consulted: the command goes out once, unwrapped.
  expectSent("/api/hopset", R"({"channels":[36,44],"band":1,"dwell_ms":100})",
             R"({"channels":2,"dwell_ms":100,"status":"sent"})", {"channel_set dwell=100 [1/36/0 1/44/0]"});
  EXPECT_EQ(storedChannels().size(), 1U);
}

TEST_F(RadioControlTest, WidsRoleHopsTheCountryAndIsStored) {
  // Giving a radio the wids role also sends it the country's hop set, at a dwell of 250 though the
  // request names none.
  expectSent("/api/radio_role", R"({"radio_id":1,"role":"wids","country":"JP"})", R"({"status":"set"})",
             {"relay 1: " + domainHopSet("JP", 250)});
  const auto jp = regdomain::Lookup("JP").first.Channels;
  EXPECT_EQ(storedChannels(),
            (std::map<std::int64_t, store::RadioChannel>{
                {1, {.Band = 0, .Channel = 0, .Width = 0, .HopChannels = {jp.begin(), jp.end()}, .HopDwellMs = 250}}}));
  const auto roles = store_->Read().RadioRoles();
  ASSERT_TRUE(roles);
  EXPECT_EQ(roles->at(1), "wids");

  // Another role sends nothing and keeps the stored channels.
  expectSent("/api/radio_role", R"({"radio_id":1,"role":"capture"})", R"({"status":"set"})", {});
  EXPECT_EQ(storedChannels().size(), 1U);
  // One entry means the second request replaced the radio's role rather than adding another. The
  // ASSERT matters because front() on an empty list is undefined.
  ASSERT_EQ(radios_.List().size(), 1U);
  EXPECT_EQ(radios_.List().front().Role, "capture");
  // The new role counts for eligibility at once.
  expectSent("/api/survey", "", R"({"channels":11,"country":"US","dwell_ms":250,"recognized":true,"status":"sent"})",
             {"relay 0: " + domainHopSet("US", 250), "relay 2: " + domainHopSet("US", 250),
              "relay 3: " + domainHopSet("US", 250)});
}

}  // namespace
}  // namespace marram::api::testing
