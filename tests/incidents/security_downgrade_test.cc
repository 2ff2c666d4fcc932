/*
 * Feeds a SecurityDowngradeTracker made-up beacons and checks the verdict each one returns.
 * Observe takes an SSID, a BSSID, a security label and a time in seconds that the test picks, so
 * an hour passes without waiting. Earlier calls build up the history that later calls are judged
 * against, which makes their order and times part of each test. A verdict's last member is false
 * when a BSSID is weaker than its own past, and true when another BSSID offers a protected
 * network's SSID as open or WEP.
 */
#include "incidents/security_downgrade.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forged_bssid.h"

namespace marram::incidents {
namespace {

constexpr std::string_view kFirst = "00:11:22:00:00:01";
constexpr std::string_view kSecond = "00:11:22:00:00:02";

TEST(SecurityDowngradeTracker, ABSSIDWeakerThanItWasFires) {
  struct Case {
    std::string_view earlier;
    // A label here, not a time as in the later tests.
    std::string_view now;
    std::optional<DowngradeVerdict> want;
  };
  const Case cases[] = {
      {"wpa3", "wpa2", DowngradeVerdict{"wpa3", "wpa2", false}},
      {"wpa2", "wpa/wpa2", DowngradeVerdict{"wpa2", "wpa/wpa2", false}},
      {"wpa2", "open", DowngradeVerdict{"wpa2", "open", false}},
      {"wpa", "wep", DowngradeVerdict{"wpa", "wep", false}},
      {"wep", "open", DowngradeVerdict{"wep", "open", false}},
      {"wpa2", "wpa2", std::nullopt},
      {"wpa2", "wpa3", std::nullopt},
      {"open", "wpa2", std::nullopt},
      {"wpa2", "", std::nullopt},          // not a label the decoder gives
      {"wpa2", "WPA2-PSK", std::nullopt},  // nor this
  };
  for (const Case& c : cases) {
    // A BSSID's own history counts even when its SSID is hidden, so the empty name must give the
    // same verdicts as "Office".
    for (const std::string_view ssid : {"Office", ""}) {
      SecurityDowngradeTracker t;
      ASSERT_FALSE(t.Observe(ssid, kFirst, c.earlier, 0));
      EXPECT_EQ(t.Observe(ssid, kFirst, c.now, 1), c.want) << c.earlier << " to " << c.now << " '" << ssid << "'";
    }
  }
}

TEST(SecurityDowngradeTracker, TheStrongestLabelWithinTheHorizonIsRemembered) {
  struct Case {
    std::string_view name;
    double lastStrong;  // the BSSID's last "wpa2"
    std::optional<DowngradeVerdict> want;
  };
  const Case cases[] = {
      {"last seen just now", 99, DowngradeVerdict{"wpa2", "open", false}},
      {"last seen exactly the horizon ago", 100 - kDowngradeHorizonS, DowngradeVerdict{"wpa2", "open", false}},
      {"last seen longer ago", 100 - kDowngradeHorizonS - 0.5, std::nullopt},
  };
  for (const Case& c : cases) {
    SecurityDowngradeTracker t;
    // This "wpa3" is already the horizon plus 10 s old when "wpa2" arrives, so it must be
    // forgotten by then. Were it still held, the "wpa2" itself would fire, or the final verdict
    // would name "wpa3" as the earlier label.
    ASSERT_FALSE(t.Observe("Office", kFirst, "wpa3", c.lastStrong - kDowngradeHorizonS - 10));
    ASSERT_FALSE(t.Observe("Office", kFirst, "wpa2", c.lastStrong));
    EXPECT_EQ(t.Observe("Office", kFirst, "open", 100), c.want) << c.name;
  }
}

TEST(SecurityDowngradeTracker, AnOpenOrWEPNameOfAProtectedSSIDFires) {
  struct Case {
    std::string_view network;  // kFirst's label for the SSID
    std::string_view twin;     // kSecond's
    std::optional<DowngradeVerdict> want;
  };
  const Case cases[] = {
      {"wpa2", "open", DowngradeVerdict{"wpa2", "open", true}},
      {"wpa2", "wep", DowngradeVerdict{"wpa2", "wep", true}},
      {"wpa", "open", DowngradeVerdict{"wpa", "open", true}},
      {"wpa3", "wep", DowngradeVerdict{"wpa3", "wep", true}},
      {"wep", "open", std::nullopt},  // below the WPA family
      {"wpa3", "wpa2", std::nullopt},
      {"wpa2", "wpa", std::nullopt},
      {"open", "open", std::nullopt},
  };
  for (const Case& c : cases) {
    SecurityDowngradeTracker t;
    ASSERT_FALSE(t.Observe("Office", kFirst, c.network, 0));
    EXPECT_EQ(t.Observe("Office", kSecond, c.twin, 1), c.want) << c.network << " then " << c.twin;
    // SSIDs match exactly, and a hidden one takes no part.
    EXPECT_FALSE(t.Observe("office", "00:11:22:00:00:03", c.twin, 2));
    // Two addresses not used before, so neither has a past of its own and a verdict could come
    // only from matching the empty SSIDs with each other.
    ASSERT_FALSE(t.Observe("", "00:11:22:00:00:04", c.network, 3));
    EXPECT_FALSE(t.Observe("", "00:11:22:00:00:05", c.twin, 4));
  }
}

TEST(SecurityDowngradeTracker, ACampusMixingWPAModesNeverFires) {
  SecurityDowngradeTracker t;
  const std::vector<std::string_view> labels = {"wpa2", "wpa/wpa2", "wpa3", "wpa"};
  // 40 access points of one SSID, each with its own label, beaconing in
  // turn for an hour; their hidden-SSID neighbours do the same.
  for (int round = 0; round < 360; ++round) {
    for (int ap = 0; ap < 40; ++ap) {
      const double now = round * 10.0 + ap * 0.01;
      // The label depends on the access point alone, never on the round: number 5 gets labels[1],
      // "wpa/wpa2", all hour. No BSSID therefore weakens against itself, and what is tested is the
      // mix within one SSID.
      const std::string_view label = labels[static_cast<std::size_t>(ap) % labels.size()];
      ASSERT_FALSE(t.Observe("Campus", testing::ForgedBSSID(ap), label, now)) << ap;
      ASSERT_FALSE(t.Observe("", testing::ForgedBSSID(100 + ap), ap % 2 == 0 ? "open" : "wpa2", now)) << ap;
    }
  }
}

TEST(SecurityDowngradeTracker, OneVerdictPerCooldownPerBSSID) {
  SecurityDowngradeTracker t;
  ASSERT_FALSE(t.Observe("Office", kFirst, "wpa2", 0));
  std::vector<double> verdicts;
  // The network beacons on while an open twin of kFirst and one with its
  // own address answer every second.
  for (int i = 1; i <= 1 + 2 * static_cast<int>(kDowngradeCooldownS); ++i) {
    // Keeps the strong label recent and, from the second pass on, follows an "open" from the same
    // address: going back up is no downgrade.
    ASSERT_FALSE(t.Observe("Office", kFirst, "wpa2", i - 0.5));
    if (t.Observe("Office", kFirst, "open", i)) {
      verdicts.push_back(i);
    }
    if (i == 100) {
      // The cooldown belongs to the BSSID, so kFirst's verdicts must not silence kSecond.
      EXPECT_TRUE(t.Observe("Office", kSecond, "open", i));
    }
  }
  EXPECT_EQ(verdicts, (std::vector<double>{1, 1 + kDowngradeCooldownS, 1 + 2 * kDowngradeCooldownS}));
}

TEST(SecurityDowngradeTracker, LabelsAreStaticText) {
  SecurityDowngradeTracker t;
  std::string strong = "wpa2";
  std::string weak = "open";
  ASSERT_FALSE(t.Observe("Office", kFirst, strong, 0));
  const std::optional<DowngradeVerdict> verdict = t.Observe("Office", kFirst, weak, 1);
  // The new text has the same length, so it overwrites the same buffer. A verdict that pointed
  // into the caller's strings would now read "xxxx" and "yyyy".
  strong.assign("xxxx");
  weak.assign("yyyy");
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->From, "wpa2");
  EXPECT_EQ(verdict->To, "open");
}

TEST(SecurityDowngradeTracker, EmptyBSSIDChangesNothing) {
  SecurityDowngradeTracker t;
  EXPECT_FALSE(t.Observe("Office", "", "wpa2", 0));
  EXPECT_EQ(t.Tracked(), 0U);
  // Had the beacon without a BSSID taught the tracker that "Office" is protected, this open one
  // would fire as a twin.
  EXPECT_FALSE(t.Observe("Office", kFirst, "open", 1));
}

TEST(SecurityDowngradeTracker, ForgedAddressesAndNamesStayBoundedAndTheNetworkStaysKnown) {
  SecurityDowngradeTracker t;
  // A neighbourhood heard twice at the start, then no more.
  for (const double at : {0.0, 1.0}) {
    for (int n = 0; n < 300; ++n) {
      // Numbered from 1,000,000, clear of the flood's 0 to 99,999, so no forged beacon refreshes a
      // neighbour.
      t.Observe("net-" + std::to_string(n), testing::ForgedBSSID(1'000'000 + n), "wpa2", at);
    }
  }
  double now = 1;
  // 1,000 forged beacons a second, each from a new address with a new SSID,
  // for 100 s; the office network beacons ten times a second.
  for (int i = 0; i < 100'000; ++i) {
    now += 0.001;
    t.Observe("flood-" + std::to_string(i), testing::ForgedBSSID(i), "wpa2", now);
    if (i % 100 == 0) {
      ASSERT_FALSE(t.Observe("Office", kFirst, "wpa2", now));
    }
  }
  EXPECT_LE(t.Tracked(), 2 * kMaxDowngradeTracked);
  EXPECT_EQ(t.Observe("Office", kSecond, "open", now), (DowngradeVerdict{"wpa2", "open", true}));
  EXPECT_EQ(t.Observe("Office", kFirst, "wep", now), (DowngradeVerdict{"wpa2", "wep", false}));
  // Network 7 was last heard at 1 s, about 100 s and 100,000 forged beacons ago. A new address
  // tests that its SSID is still known; the next check uses its old address with a hidden SSID, so
  // that only the BSSID's own history can answer.
  EXPECT_EQ(t.Observe("net-7", "00:11:22:00:00:09", "open", now), (DowngradeVerdict{"wpa2", "open", true}));
  EXPECT_EQ(t.Observe("", testing::ForgedBSSID(1'000'007), "open", now), (DowngradeVerdict{"wpa2", "open", false}));
}

}  // namespace
}  // namespace marram::incidents
