/*
 * Checks when an EvilTwinTracker reports a further BSSID for a known SSID, and how it grades the
 * report. Networks are kept per band and SSID; the first BSSID of such a key is learned silently,
 * and a later new one is compared with what is known, giving a confidence level and a list of
 * reasons. The tests pass their own times to Observe, always forwards, since verdicts depend on
 * what came before. The later tests flood the tracker to check its budget and size limits, then
 * confirm that real networks are still known.
 */
#include "incidents/eviltwin.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "forged_bssid.h"

namespace marram::incidents {
namespace {

using ::testing::ElementsAreArray;

// Two access points of one network: vendor block 00:11:22, WPA2, 100 TU,
// ESS and Privacy, channel 6.
constexpr BeaconTraits kNetwork{.Security = "wpa2", .BeaconIntervalTU = 100, .Capabilities = 0x0411, .Channel = 6};
constexpr std::string_view kFirst = "00:11:22:00:00:01";
constexpr std::string_view kSecond = "00:11:22:00:00:02";

regdomain::Domain unitedStates() {
  return regdomain::Lookup("US").first;
}

TEST(EvilTwinTracker, FurtherBSSIDsOnOneBandFireOnce) {
  struct Sighting {
    std::string_view ssid;
    std::string_view bssid;
    std::uint8_t band;
    bool fires;
  };
  // The rows share one tracker, so their order matters. Address 01 is known on band 0 yet fires on
  // band 1, because each band has its own key. The row with no BSSID must leave nothing behind, or
  // address 08 would count as the second for "Guest".
  const Sighting sightings[] = {
      {"Office", "0a:00:00:00:00:01", 0, false},  // first BSSID of the SSID
      {"Office", "0a:00:00:00:00:02", 0, true},   // a second one
      {"Office", "0a:00:00:00:00:02", 0, false},  // already known
      {"Office", "0a:00:00:00:00:03", 0, true},   // a third one
      {"Office", "0a:00:00:00:00:04", 1, false},  // first on another band
      {"Office", "0a:00:00:00:00:01", 1, true},   // second on that band
      {"office", "0a:00:00:00:00:05", 0, false},  // SSIDs match exactly
      {"", "0a:00:00:00:00:06", 0, false},        // hidden SSID
      {"", "0a:00:00:00:00:07", 0, false},        // hidden SSID again
      {"Guest", "", 0, false},                    // no BSSID
      {"Guest", "0a:00:00:00:00:08", 0, false},   // so this is the first
  };
  EvilTwinTracker t;
  double now = 1000;
  for (const Sighting& s : sightings) {
    // The band is widened to int for the message, as a std::uint8_t would print as a character.
    EXPECT_EQ(t.Observe(s.band, s.ssid, s.bssid, kNetwork, now += 1).has_value(), s.fires)
        << int{s.band} << " " << s.ssid << " " << s.bssid;
  }
}

TEST(EvilTwinTracker, ConfidenceFollowsWhatSetsTheTwinApart) {
  struct Case {
    std::string_view name;
    std::string_view bssid;
    BeaconTraits traits;
    Confidence level;
    std::vector<std::string_view> reasons;
  };
  // Changes a copy of kNetwork, so that a case differs from the known network only in what it
  // names.
  const auto with = [](auto change) {
    BeaconTraits traits = kNetwork;
    change(traits);
    return traits;
  };
  // The locally administered bit is 0x02 of the first octet. Without it 02:11:22 is 00:11:22, the
  // known vendor, so only that reason remains and the level is low. 02:00:00 becomes 00:00:00,
  // another vendor as well, and the two reasons together make it high. Stronger security is no
  // reason at all.
  const Case cases[] = {
      {"campus access point", "00:11:22:00:00:03", kNetwork, Confidence::kLow, {kReasonLikelySameNetwork}},
      {"stronger security",
       "00:11:22:00:00:03",
       with([](BeaconTraits& t) { t.Security = "wpa3"; }),
       Confidence::kLow,
       {kReasonLikelySameNetwork}},
      {"open twin",
       "00:11:22:00:00:03",
       with([](BeaconTraits& t) {
         t.Security = "open";
         // 0x0411 without the Privacy bit, 0x0010, is 0x0401, which adds the second reason; the
         // WEP case keeps the bit and gets only the first.
         t.Capabilities = 0x0401;
       }),
       Confidence::kHigh,
       {kReasonWeakerSecurity, kReasonOtherCapabilities}},
      {"WEP twin",
       "00:11:22:00:00:03",
       with([](BeaconTraits& t) { t.Security = "wep"; }),
       Confidence::kHigh,
       {kReasonWeakerSecurity}},
      {"another vendor", "a4:b1:c2:00:00:03", kNetwork, Confidence::kMedium, {kReasonOtherVendor}},
      {"the vendor's own extra BSSID", "02:11:22:00:00:03", kNetwork, Confidence::kLow, {kReasonLocallyAdministered}},
      {"a made-up address",
       "02:00:00:12:34:56",
       kNetwork,
       Confidence::kHigh,
       {kReasonOtherVendor, kReasonLocallyAdministered}},
      {"another beacon interval",
       "00:11:22:00:00:03",
       with([](BeaconTraits& t) { t.BeaconIntervalTU = 200; }),
       Confidence::kLow,
       {kReasonOtherBeaconInterval}},
      {"an ad-hoc network",
       "00:11:22:00:00:03",
       with([](BeaconTraits& t) { t.Capabilities = 0x0412; }),
       Confidence::kLow,
       {kReasonOtherCapabilities}},
      {"channel outside the plan",
       "00:11:22:00:00:03",
       with([](BeaconTraits& t) { t.Channel = 13; }),
       Confidence::kMedium,
       {kReasonChannelOutsidePlan}},
      {"everything at once",
       "02:00:00:12:34:56",
       with([](BeaconTraits& t) {
         t.Security = "open";
         t.Capabilities = 0x0002;
         t.BeaconIntervalTU = 50;
         t.Channel = 14;
       }),
       Confidence::kHigh,
       {kReasonWeakerSecurity, kReasonChannelOutsidePlan, kReasonOtherVendor, kReasonLocallyAdministered,
        kReasonOtherBeaconInterval, kReasonOtherCapabilities}},
  };
  for (const Case& c : cases) {
    EvilTwinTracker t(unitedStates());
    ASSERT_FALSE(t.Observe(0, "Office", kFirst, kNetwork, 10));
    // The second access point already gets a low verdict, which must not silence the one for the
    // case's BSSID a second later.
    ASSERT_EQ(t.Observe(0, "Office", kSecond, kNetwork, 11),
              (TwinVerdict{Confidence::kLow, {kReasonLikelySameNetwork}}));
    const std::optional<TwinVerdict> verdict = t.Observe(0, "Office", c.bssid, c.traits, 12);
    ASSERT_TRUE(verdict) << c.name;
    // Names are compared so that a failure prints words instead of raw enum values.
    EXPECT_EQ(ConfidenceName(verdict->Level), ConfidenceName(c.level)) << c.name;
    // ElementsAreArray also checks the order, so the reasons must come in the tracker's fixed
    // sequence.
    EXPECT_THAT(verdict->Reasons, ElementsAreArray(c.reasons)) << c.name;
  }
}

TEST(EvilTwinTracker, AForgedFloodForOneSSIDFiresAHandfulAndTheNetworkStaysKnown) {
  EvilTwinTracker t(unitedStates());
  ASSERT_FALSE(t.Observe(0, "Office", kFirst, kNetwork, 0));
  BeaconTraits forged = kNetwork;
  forged.Security = "open";
  int fired = 0;
  double now = 1;
  for (int i = 0; i < 100'000; ++i) {
    now += 0.001;
    fired += t.Observe(0, "Office", testing::ForgedBSSID(i), forged, now).has_value() ? 1 : 0;
    // One real beacon per 100 forged ones, about every 0.1 s, has to be enough to keep kFirst from
    // being pushed out by the limit on BSSIDs per key.
    if (i % 100 == 0) {
      // The real access point beacons on meanwhile.
      ASSERT_FALSE(t.Observe(0, "Office", kFirst, kNetwork, now));
    }
  }
  // 100 s of flood: two budget windows.
  EXPECT_LE(fired, 2 * kTwinHighBudget);
  // The whole flood uses one SSID on one band, so it can only fill a single key.
  EXPECT_EQ(t.TrackedKeys(), 1U);
  EXPECT_LE(t.TrackedBSSIDs(), kMaxTwinBSSIDsPerKey);

  // The network is still known, and a real twin after the window is judged
  // against it.
  EXPECT_FALSE(t.Observe(0, "Office", kFirst, kNetwork, now + 1));
  // A full window later the budget is fresh. This twin has kFirst's vendor block and differs from
  // kNetwork only in being open, so a high level rests on kFirst's wpa2 still being remembered.
  const auto twin = t.Observe(0, "Office", "00:11:22:00:00:09", forged, now + kTwinBudgetWindowS + 1);
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->Level, Confidence::kHigh);
}

TEST(EvilTwinTracker, ForgedSSIDsAreForgottenFirstAndTheHeldKeysStayBounded) {
  EvilTwinTracker t;
  // A neighbourhood seen again and again.
  const auto neighbourhood = [&](double now) {
    for (int n = 0; n < 300; ++n) {
      // The offset keeps these indices apart from the flood's, which run from 0 to 99,999.
      t.Observe(0, "net-" + std::to_string(n), testing::ForgedBSSID(1'000'000 + n), kNetwork, now);
    }
  };
  neighbourhood(0);
  // The second round makes these networks seen again, unlike the flood's SSIDs, which are each
  // heard once.
  neighbourhood(1);
  for (int i = 0; i < 100'000; ++i) {
    const double now = 2 + i * 0.0003;
    t.Observe(0, "flood-" + std::to_string(i), testing::ForgedBSSID(i), kNetwork, now);
    // Every 10,000 forged SSIDs take 3 s, so the neighbourhood is refreshed ten times during the
    // 30 s flood.
    if (i % 10'000 == 0) {
      neighbourhood(now);
    }
  }
  EXPECT_LE(t.TrackedKeys(), kMaxTwinKeys);
  // Each SSID here has been seen with one BSSID, so there can be no more BSSIDs than keys.
  EXPECT_LE(t.TrackedBSSIDs(), kMaxTwinKeys);
  // Every network of the neighbourhood is still known: a second BSSID for
  // one of them is a twin.
  EXPECT_TRUE(t.Observe(0, "net-7", "00:11:22:00:00:07", kNetwork, 100));
}

TEST(EvilTwinTracker, NetworksOffTheAirForTheHorizonAreForgotten) {
  struct Case {
    std::string_view name;
    double firstLastSeen;  // the first BSSID's last beacon
    bool fires;            // a second BSSID at kTwinHorizonS + 10
  };
  // The second BSSID arrives at kTwinHorizonS + 10. Last seen at 10, the first is exactly a
  // horizon old and still counts; last seen at 9, it is one second past it, so the second BSSID is
  // learned as the first of a new network.
  const Case cases[] = {
      {"still on the air", kTwinHorizonS, true},
      {"gone just within the horizon", 10, true},
      {"gone for longer", 9, false},
  };
  for (const Case& c : cases) {
    EvilTwinTracker t;
    ASSERT_FALSE(t.Observe(0, "Office", kFirst, kNetwork, 0));
    // Being heard again must move the last-seen time forward; measured from time 0, the first
    // BSSID would be too old in all the cases.
    ASSERT_FALSE(t.Observe(0, "Office", kFirst, kNetwork, c.firstLastSeen));
    EXPECT_EQ(t.Observe(0, "Office", kSecond, kNetwork, kTwinHorizonS + 10).has_value(), c.fires) << c.name;
  }
}

}  // namespace
}  // namespace marram::incidents
