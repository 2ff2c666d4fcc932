// The attack detectors that read more than the inventory does, fed from
// captured frames: each attack raises one incident of its reason, stored,
// published and handed to the alert engine, and nothing else.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "support/log_capture.h"
#include "test_frames.h"

namespace marram::ingest::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The `i`th of many distinct addresses.
MacBytes Numbered(int i, std::uint8_t first = 0x02) {
  // The index is split over the last two octets, high byte first, so 300 gives 02:00:00:00:01:2c
  // and values up to 65535 stay distinct. The default first octet, 0x02, marks a locally
  // administered unicast address.
  return {first, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
}

// One row of the table: an attack to play, and the fields the single incident it leaves must hold.
struct AttackCase {
  // Used as the suffix of the test's name, so it has to be unique in the table and made of letters
  // and digits.
  const char* name;
  // Feeds the attack: `feed` dispatches one frame at the host time `now` holds.
  std::function<void(const std::function<void(const Bytes&)>& feed, double& now)> attack;
  const char* reason;
  // Empty when the incident names no access point, as when one station joins many of them.
  const char* bssid;
  // Written as a literal while the attacks loop up to the detector's constants, so changing a
  // threshold there fails the row until the number here is changed too.
  std::int64_t count;
  std::int64_t windowS;
  // Members the incident's raw JSON holds beyond the flood shape.
  const char* rawTail;
};

class AttackTest : public PipelineTest, public ::testing::WithParamInterface<AttackCase> {};

TEST_P(AttackTest, RaisesOneIncidentOfItsReason) {
  const AttackCase& c = GetParam();
  // The pipeline's clock reads now_, and the attack gets it by reference, so advancing `now` moves
  // the time of the next frame. A failed ASSERT inside the lambda leaves just the lambda: the
  // attack plays on and the checks below still run.
  c.attack([this](const Bytes& mpdu) { ASSERT_TRUE(Feed(mpdu)); }, now_);

  // Ten are asked for although one is expected, so that a surplus incident shows up in the size
  // check.
  Result<std::vector<store::Incident>> stored = Committed().ListIncidents(10);
  ASSERT_TRUE(stored) << stored.error().Message();
  ASSERT_EQ(stored->size(), 1U) << (stored->empty() ? "no incident" : stored->front().Raw);
  const store::Incident& incident = stored->front();
  EXPECT_EQ(incident.Reason, c.reason);
  EXPECT_EQ(incident.BSSID, c.bssid);
  EXPECT_EQ(incident.Count, c.count);
  EXPECT_EQ(incident.WindowS, c.windowS);
  // The match starts at the bssid, which leaves the time out, and ends with the closing brace, so
  // a member after the expected tail fails it. For karma it ends in "count":5,"window_s":60}.
  EXPECT_THAT(incident.Raw,
              HasSubstr(std::string("\"bssid\":\"") + c.bssid + "\",\"count\":" + std::to_string(c.count) +
                        ",\"window_s\":" + std::to_string(c.windowS) + c.rawTail + "}"));
  // Both events are compared with the JSON of the row read back, so they must carry the id the
  // database gave it.
  EXPECT_THAT(sinks_.DataOf("incident"), ElementsAre(IncidentJson(incident)));
  EXPECT_THAT(sinks_.DataOf("wids"), ElementsAre(IncidentJson(incident)));
}

constexpr const char* kAPText = "24:5a:4c:00:00:01";

INSTANTIATE_TEST_SUITE_P(
    Attacks, AttackTest,
    ::testing::Values(
        AttackCase{"KarmaAnswersForManySSIDs",
                   [](const auto& feed, double& now) {
                     // Five probe responses from one BSSID to one client, each for another SSID
                     // and a second apart: the fifth comes 4 s after the first, well inside the 60
                     // s window.
                     for (int i = 0; i < incidents::kKarmaThreshold; ++i) {
                       // The sequence number sits above the four fragment bits of Sequence
                       // Control, hence the shift: each answer has a number of its own.
                       feed(Announce(kAP, "asked-" + std::to_string(i),
                                     {.Subtype = decode::kSubtypeProbeResponse,
                                      .To = kClient,
                                      .SeqCtrl = static_cast<std::uint16_t>(i << 4)}));
                       now += 1;
                     }
                   },
                   "karma", kAPText, 5, 60, ""},
        AttackCase{"AuthenticationFromManyAddresses",
                   [](const auto& feed, double& now) {
                     // Thirty stations 0.1 s apart take 2.9 s, so the first is still within the 10
                     // s window when the last asks.
                     for (int i = 0; i < incidents::kJoinFloodThreshold; ++i) {
                       feed(AuthRequest(kAP, Numbered(i)));
                       now += 0.1;
                     }
                   },
                   "auth_flood", kAPText, 30, 10, ""},
        AttackCase{"AssociationFromManyAddresses",
                   [](const auto& feed, double& now) {
                     for (int i = 0; i < incidents::kJoinFloodThreshold; ++i) {
                       feed(AssocRequest(kAP, Numbered(i), "home"));
                       now += 0.1;
                     }
                   },
                   "assoc_flood", kAPText, 30, 10, ""},
        AttackCase{"OneStationJoiningManyAccessPoints",
                   [](const auto& feed, double& now) {
                     // The roles are turned round: the access point changes and the station stays.
                     // The incident therefore has no BSSID and names the station in its raw JSON.
                     for (int i = 0; i < incidents::kHarvestJoinThreshold; ++i) {
                       feed(AuthRequest(Numbered(i, 0x00), kClient));
                       now += 1;
                     }
                   },
                   "handshake_harvest", "", 8, 60, R"(,"station":"b8:27:eb:11:22:33")"},
        AttackCase{"HandshakesNoStationAnswers",
                   [](const auto& feed, double& now) {
                     // Only the first handshake message is fed, to ten different stations, and no
                     // reply follows. The reason is the same as in the row before, but here the
                     // access point is named.
                     for (int i = 0; i < incidents::kHarvestUnansweredThreshold; ++i) {
                       feed(HandshakeMessage1(kAP, Numbered(i)));
                       now += 1;
                     }
                   },
                   "handshake_harvest", kAPText, 10, 60, ""},
        AttackCase{"DeauthsOffTheAccessPointsCounter",
                   [](const auto& feed, double& now) {
                     // The beacon puts the access point's counter at 100. The deauthentications
                     // then claim 2000, 2001 and 2002, too far ahead to follow it. Three of them
                     // stay below the ten that would raise a flood as well.
                     feed(Announce(kAP, "home", {.SeqCtrl = 100 << 4}));
                     for (int i = 0; i < incidents::kSpoofThreshold; ++i) {
                       now += 0.2;
                       feed(Deauth(kAP, static_cast<std::uint16_t>((2000 + i) << 4)));
                     }
                   },
                   "spoofed_mgmt", kAPText, 3, 10, ""},
        AttackCase{"SwitchToAChannelOutsideThePlan",
                   [](const auto& feed, double&) { feed(Announce(kAP, "home", {.Channel = 6, .SwitchTo = 14})); },
                   "channel_switch", kAPText, 0, 10, R"(,"channel":14,"outside_plan":true)"},
        AttackCase{"TwoClocksBehindOneBSSID",
                   [](const auto& feed, double& now) {
                     // Each clock counts what it sent after the other began: one more than the minimum.
                     for (int i = 0; i <= incidents::kClonedMinBeacons; ++i) {
                       // The TSF counts microseconds, so 200'000 a round matches the 0.2 s the
                       // host clock advances below. Both clocks run at the right pace and differ
                       // by a constant 7195 s.
                       const auto elapsed = static_cast<std::uint64_t>(i) * 200'000;
                       feed(Announce(kAP, "home",
                                     {.SeqCtrl = static_cast<std::uint16_t>(i << 4), .TSF = 5'000'000 + elapsed}));
                       feed(Announce(
                           kAP, "home",
                           {.SeqCtrl = static_cast<std::uint16_t>((i + 50) << 4), .TSF = 7'200'000'000 + elapsed}));
                       now += 0.2;
                     }
                   },
                   "cloned_ap", kAPText, 5, 10, ""},
        AttackCase{"SecuredNetworkTurningOpen",
                   [](const auto& feed, double& now) {
                     // The first beacon makes the network known as wpa2. The second comes from the
                     // same BSSID with the security left out.
                     feed(Announce(kAP, "home"));
                     now += 1;
                     feed(Announce(kAP, "home", {.SeqCtrl = 0x0110, .Secured = false}));
                   },
                   "security_downgrade", kAPText, 1, 0, R"(,"ssid":"home","from":"wpa2","to":"open","by_ssid":false)"}),
    [](const ::testing::TestParamInfo<AttackCase>& c) { return std::string(c.param.name); });

using BudgetTest = PipelineTest;

// Forged beacons announcing a channel out of the plan, each from a new
// address: one finding per frame, as a flood would make them.
TEST_F(BudgetTest, AFloodOfFindingsRecordsTheBudgetAMinuteAndLogsTheRest) {
  // Created before the first frame, so that the warning logged halfway through the flood is
  // captured.
  marram::testing::LogCapture log;
  const auto forge = [&](int count, int first) {
    for (int i = first; i < first + count; ++i) {
      // The SSID is as new as the address, so no two frames share a network name that could count
      // as an evil twin.
      ASSERT_TRUE(Feed(Announce(Numbered(i), "net-" + std::to_string(i), {.Channel = 6, .SwitchTo = 14})));
      now_ += 0.01;
    }
  };
  // Fifty findings 0.01 s apart all fall in the first window: 20 are recorded and 30 held back.
  forge(kIncidentBudget + 30, 0);
  EXPECT_EQ(StoredIncidents(), kIncidentBudget);
  EXPECT_EQ(log.Count("WARNING: 20 channel_switch incidents within 60s: further ones are counted, not recorded"), 1);

  // A window after the first, the next findings are recorded again, and
  // what was held back is told.
  now_ = kStart + kIncidentBudgetWindowS;
  // The clock stands exactly one window after the first finding, which already counts as a new
  // window. Index 1000 gives an address the flood did not use.
  forge(1, 1000);
  EXPECT_EQ(StoredIncidents(), kIncidentBudget + 1);
  EXPECT_EQ(log.Count("WARNING: 30 further channel_switch incidents within 60s were not recorded"), 1);
  // The alert engine saw the recorded findings and none of those held back: 20 and then 1.
  EXPECT_EQ(sinks_.DataOf("wids").size(), static_cast<std::size_t>(kIncidentBudget + 1));
}

}  // namespace
}  // namespace marram::ingest::testing
