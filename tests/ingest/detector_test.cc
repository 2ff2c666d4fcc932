// Host-side detectors fed from captured frames: deauthentication and
// disassociation floods, evil twins and retry-rate anomalies, each recorded
// in the database, published and handed to the alert engine.

#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "test_frames.h"

namespace marram::ingest::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using DetectorTest = PipelineTest;

// The kind of the deciding frame, and the reason the flood must then be given.
struct FloodCase {
  const char* name;
  std::uint8_t tenthSubtype;
  const char* reason;
};

class FloodTest : public PipelineTest, public ::testing::WithParamInterface<FloodCase> {};

// Deauthentication and disassociation share one count; the tenth frame names
// the flood.
TEST_P(FloodTest, TenthFrameWithinTenSecondsRaisesOneIncident) {
  // Five deauthentications and four disassociations, one a second from 0 to 8 s. Neither kind
  // reaches ten alone, so the incident below depends on the shared count.
  for (std::uint16_t i = 0; i < 9; ++i) {
    const std::uint8_t subtype = i % 2 == 0 ? decode::kSubtypeDeauthentication : decode::kSubtypeDisassociation;
    ASSERT_TRUE(Feed(Deauth(kAP, static_cast<std::uint16_t>(i << 4), subtype)));
    now_ += 1;
  }
  EXPECT_THAT(sinks_.DataOf("incident"), IsEmpty());
  // Cleared so that the order checked below is that of the tenth frame's events alone.
  sinks_.Clear();
  now_ = kStart + 10;  // the first frame is exactly 10 s old: still inside
  ASSERT_TRUE(Feed(Deauth(kAP, 0x90, GetParam().tenthSubtype)));

  const std::string raw = "{\"ts\":1700000010.5,\"reason\":\"" + std::string(GetParam().reason) +
                          "\",\"bssid\":\"24:5a:4c:00:00:01\",\"count\":10,\"window_s\":10}";
  EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame", "incident", "wids"));
  // The id is left at 0: ExpectOnlyIncident takes it from the stored row before it compares.
  const store::Incident expected{.TS = kStart + 10,
                                 .Reason = GetParam().reason,
                                 .BSSID = "24:5a:4c:00:00:01",
                                 .Count = 10,
                                 .WindowS = 10,
                                 .Raw = raw};
  ExpectOnlyIncident(expected);
}

INSTANTIATE_TEST_SUITE_P(Subtypes, FloodTest,
                         ::testing::Values(FloodCase{"Deauth", decode::kSubtypeDeauthentication, "deauth_flood"},
                                           FloodCase{"Disassoc", decode::kSubtypeDisassociation, "disassoc_flood"}),
                         [](const ::testing::TestParamInfo<FloodCase>& c) { return std::string(c.param.name); });

// At 1.2 s apart, ten frames in a row span 10.8 s, so a 10 s window holds at most nine of the
// twenty.
TEST_F(DetectorTest, FramesSpreadOverMoreThanTenSecondsRaiseNothing) {
  for (std::uint16_t i = 0; i < 20; ++i) {
    ASSERT_TRUE(Feed(Deauth(kAP, static_cast<std::uint16_t>(i << 4))));
    now_ += 1.2;
  }
  EXPECT_THAT(sinks_.DataOf("incident"), IsEmpty());
  EXPECT_EQ(StoredIncidents(), 0);
}

TEST_F(DetectorTest, ABeaconFloodAfterTheWarmUpIsOneIncident) {
  ASSERT_TRUE(Feed(Beacon(kAP, "home")));
  // The beacon above starts the warm-up, and the forged ones begin just as it ends, 60 s later.
  now_ += incidents::kBeaconFloodWarmupS;
  // Forged access points, each with an SSID of its own.
  for (int i = 0; i < incidents::kBeaconFloodThreshold + 50; ++i) {
    // Two octets are needed for the index, since the loop passes 255.
    const MacBytes forged = {0x02, 0, 0, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
    ASSERT_TRUE(Feed(Beacon(forged, "free-wifi-" + std::to_string(i))));
  }
  // The clock stands still during the flood, so the incident carries the time the warm-up ended.
  // It counts 300 of the 350 forged beacons: it is raised at the threshold, and the 50 after it
  // add no second one. No single access point is to blame, so the BSSID is empty.
  ExpectOnlyIncident({.TS = kStart + 60,
                      .Reason = "beacon_flood",
                      .BSSID = "",
                      .Count = 300,
                      .WindowS = 10,
                      .Raw = "{\"ts\":1700000060.5,\"reason\":\"beacon_flood\",\"bssid\":\"\",\"count\":300,"
                             "\"window_s\":10}"});
}

// One allowlist entry, and whether the second access point is still reported with it in place.
struct TwinCase {
  const char* name;
  store::FriendlyNetwork allowed;  // nothing allowed when both are empty
  bool raised;
};

class EvilTwinTest : public PipelineTest, public ::testing::WithParamInterface<TwinCase> {};

TEST_P(EvilTwinTest, SecondBSSIDForAnSSIDIsATwinUnlessAllowed) {
  const store::FriendlyNetwork& allowed = GetParam().allowed;
  // The entry is added before the first beacon, so it is in force when the twin appears.
  if (!allowed.BSSID.empty() || !allowed.SSID.empty()) {
    ASSERT_TRUE(db_->AddFriendly(allowed));
  }
  ASSERT_TRUE(Feed(Beacon(kAP, "home")));
  // The first access point's own events are dropped, and what remains below belongs to the second
  // beacon.
  sinks_.Clear();
  now_ += 5;
  ASSERT_TRUE(Feed(Beacon(kOtherAP, "home")));

  // Being allowed suppresses the incident but not the inventory: the access point is still
  // published.
  if (!GetParam().raised) {
    EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame", "ap"));
    EXPECT_EQ(StoredIncidents(), 0);
    return;
  }
  // The incident comes before the access point it concerns.
  EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame", "incident", "wids", "ap"));
  // The two addresses have different vendor prefixes, 24:5a:4c and 00:13:37, which is the one
  // reason listed. A single sighting is enough, hence a count of 1 and no window.
  const store::Incident expected{
      .TS = kStart + 5,
      .Reason = "evil_twin",
      .BSSID = "00:13:37:00:00:02",
      .Count = 1,
      .WindowS = 0,
      .Raw =
          "{\"ts\":1700000005.5,\"reason\":\"evil_twin\",\"bssid\":\"00:13:37:00:00:02\",\"count\":1,"
          "\"window_s\":0,\"ssid\":\"home\",\"confidence\":\"medium\",\"reasons\":[\"other_vendor\"]}"};
  ExpectOnlyIncident(expected);
}

// An entry with an SSID alone covers whichever BSSID announces it, while one with both covers that
// BSSID only. Allowing the first access point therefore does not excuse the second.
INSTANTIATE_TEST_SUITE_P(
    Allowlist, EvilTwinTest,
    ::testing::Values(TwinCase{"NothingAllowed", {}, true},
                      TwinCase{"NewBSSIDAllowed", {.BSSID = "00:13:37:00:00:02", .SSID = "home"}, false},
                      TwinCase{"WholeSSIDAllowed", {.SSID = "home"}, false},
                      TwinCase{"OnlyTheFirstBSSIDAllowed", {.BSSID = "24:5a:4c:00:00:01", .SSID = "home"}, true},
                      TwinCase{"AnotherSSIDAllowed", {.SSID = "office"}, true}),
    [](const ::testing::TestParamInfo<TwinCase>& c) { return std::string(c.param.name); });

// The same two access points raise an evil twin when both are on the 2.4 GHz band.
TEST_F(DetectorTest, SameSSIDOnAnotherBandIsNoTwin) {
  ASSERT_TRUE(Feed(Beacon(kAP, "home"), 0, {0, 6, 0}));
  ASSERT_TRUE(Feed(Beacon(kOtherAP, "home"), 1, {1, 36, 0}));
  EXPECT_THAT(sinks_.DataOf("incident"), IsEmpty());
}

// Three learned windows of 20 clean frames each, then a window with half of
// its frames retried: the frame that closes it raises the anomaly.
TEST_F(DetectorTest, RetryRateJumpRaisesAnAnomaly) {
  // Shared by all windows, so the 80 data frames are numbered 1 to 80 without a repeat.
  std::uint16_t seq = 0;
  // Twenty frames half a second apart fill 10 s, the first `retried` of them with the retry flag.
  // The clock then jumps to 60 s after the start, where the next window begins.
  const auto window = [&](int retried) {
    const double start = now_;
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(Feed(UplinkData(kAP, kClient, static_cast<std::uint16_t>(++seq << 4), i < retried)));
      now_ += 0.5;
    }
    now_ = start + 60;
  };
  for (int learned = 0; learned < 3; ++learned) {
    window(0);
  }
  window(10);
  // The bad window is complete but still open: it is judged when a later frame arrives, not when
  // its time runs out.
  EXPECT_THAT(sinks_.DataOf("incident"), IsEmpty());
  sinks_.Clear();
  // Sent at 240 s, after four windows of 60 s, with sequence number 4095, which none of the others
  // used.
  ASSERT_TRUE(Feed(UplinkData(kAP, kClient, 0xfff0)));

  EXPECT_THAT(sinks_.Types(), ElementsAre("frame", "raw_frame", "incident", "wids"));
  // Count holds the rate as a percentage, 10 of 20 being 50, while the raw JSON gives it as the
  // fraction 0.5 and has no count member.
  const store::Incident expected{
      .TS = kStart + 240,
      .Reason = "retry_rate_anomaly",
      .BSSID = "24:5a:4c:00:00:01",
      .Count = 50,
      .WindowS = 60,
      .Raw =
          "{\"ts\":1700000240.5,\"reason\":\"retry_rate_anomaly\",\"bssid\":\"24:5a:4c:00:00:01\","
          "\"retry_rate\":0.5,\"baseline_retry_rate\":0,\"window_s\":60}"};
  ExpectOnlyIncident(expected);
}

}  // namespace
}  // namespace marram::ingest::testing
