#include "incidents/spoofed_mgmt.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "forged_bssid.h"

namespace marram::incidents {
namespace {

constexpr std::string_view kAP = "00:11:22:33:44:55";
constexpr std::uint16_t kOwn = 100;
// Far from kOwn: what a forging tool, blind to the counter, sends.
constexpr std::uint16_t kForged = 2000;

TEST(SpoofedMgmtTracker, MisfitsFireAtTheThresholdWithinTheWindow) {
  struct Case {
    std::string_view name;
    std::vector<double> misfits;  // host times; the AP beacons just before each
    FloodVerdict want;            // the last one's verdict
  };
  const Case cases[] = {
      {"threshold within the window", {0, 1, 2}, {true, 3}},
      {"one short", {0, 1}, {false, 2}},
      {"first exactly a window old", {0, 5, kSpoofWindowS}, {true, 3}},
      {"first just over a window old", {0, 5, kSpoofWindowS + 0.5}, {false, 2}},
  };
  for (const Case& c : cases) {
    SpoofedMgmtTracker t;
    FloodVerdict last;
    for (double at : c.misfits) {
      t.ObserveOwn(kAP, kOwn, at - 0.1);
      last = t.ObserveMgmt(kAP, kForged, at);
    }
    EXPECT_EQ(last, c.want) << c.name;
  }
}

TEST(SpoofedMgmtTracker, NumbersNearTheAPsCounterFitAcrossTheWrap) {
  struct Case {
    std::uint16_t own;
    std::uint16_t seq;
    bool misfit;
  };
  const Case cases[] = {
      {100, 100, false},   // the same number
      {100, 101, false},   // the next one
      {100, 356, false},   // kSpoofSeqAhead ahead
      {100, 357, true},    // one further
      {100, 84, false},    // kSpoofSeqBehind behind
      {100, 83, true},     // one further
      {4090, 5, false},    // ahead across the wrap
      {4090, 250, false},  // kSpoofSeqAhead ahead across the wrap
      {4090, 251, true},   // one further
      {3, 4093, false},    // behind across the wrap
      {3, 4083, false},    // kSpoofSeqBehind behind across the wrap
      {3, 4082, true},     // one further
      {0, 2048, true},     // half the counter away
  };
  for (const Case& c : cases) {
    SpoofedMgmtTracker t;
    t.ObserveOwn(kAP, c.own, 0);
    EXPECT_EQ(t.ObserveMgmt(kAP, c.seq, 0.5).Count, c.misfit ? 1 : 0) << c.own << " " << c.seq;
  }
}

TEST(SpoofedMgmtTracker, AnAPsOwnDeauthBurstAcrossTheWrapNeverFires) {
  SpoofedMgmtTracker t;
  // The AP beacons, then kicks every station off, its numbers running on
  // from its counter through 4095 to 0, and beacons on.
  std::uint16_t seq = 4070;
  double now = 0;
  for (int round = 0; round < 5; ++round) {
    t.ObserveOwn(kAP, seq, now += 0.1);
    for (int station = 0; station < 20; ++station) {
      seq = static_cast<std::uint16_t>((seq + 1) % 4096);
      EXPECT_EQ(t.ObserveMgmt(kAP, seq, now += 0.001), (FloodVerdict{false, 0}));
    }
  }
}

TEST(SpoofedMgmtTracker, NothingIsJudgedWithoutAFreshOwnNumber) {
  struct Case {
    std::string_view name;
    std::string_view bssid;  // of the deauthentication
    double ownAt;            // kAP's own beacon; negative: none
    FloodVerdict want;
  };
  const Case cases[] = {
      {"own number never seen", kAP, -1, {}},
      {"another AP's number", "00:11:22:33:44:66", 9, {}},
      {"own number exactly fresh", kAP, 10 - kSpoofSeqFreshS, {false, 1}},
      {"own number stale", kAP, 10 - kSpoofSeqFreshS - 0.1, {}},
      {"no BSSID", "", 9, {}},
  };
  for (const Case& c : cases) {
    SpoofedMgmtTracker t;
    if (c.ownAt >= 0) {
      t.ObserveOwn(kAP, kOwn, c.ownAt);
    }
    EXPECT_EQ(t.ObserveMgmt(c.bssid, kForged, 10), c.want) << c.name;
  }
}

TEST(SpoofedMgmtTracker, CooldownThenFiresAgain) {
  SpoofedMgmtTracker t;
  std::vector<double> firings;
  // A forged deauthentication every second; the AP beacons on.
  for (int i = 0; i <= 2 + 2 * static_cast<int>(kSpoofCooldownS); ++i) {
    const double now = i;
    t.ObserveOwn(kAP, static_cast<std::uint16_t>(kOwn + i), now - 0.1);
    if (t.ObserveMgmt(kAP, kForged, now).Fired) {
      firings.push_back(now);
    }
  }
  EXPECT_EQ(firings, (std::vector<double>{2, 2 + kSpoofCooldownS, 2 + 2 * kSpoofCooldownS}));
}

TEST(SpoofedMgmtTracker, OnlyAMisfitFires) {
  SpoofedMgmtTracker t;
  const auto deauth = [&](std::uint16_t seq, double now) {
    t.ObserveOwn(kAP, kOwn, now - 0.1);
    return t.ObserveMgmt(kAP, seq, now);
  };
  // Misfits that fire, and more during the cooldown, still in the window
  // when it ends.
  for (double at : {0.0, 1.0, 2.0, 55.0, 56.0, 57.0}) {
    ASSERT_EQ(deauth(kForged, at).Fired, at == 2.0) << at;
  }
  EXPECT_EQ(deauth(kOwn + 1, 2 + kSpoofCooldownS), (FloodVerdict{false, 3})) << "the AP's own frame";
  EXPECT_EQ(deauth(kForged, 2 + kSpoofCooldownS), (FloodVerdict{true, 4}));
}

TEST(SpoofedMgmtTracker, ForgedAddressesStayBoundedAndTheAPStaysKnown) {
  SpoofedMgmtTracker t;
  double now = 0;
  // 1,000 forged beacons and 1,000 forged deauthentications a second from
  // ever new addresses, for 100 s; the AP beacons ten times a second.
  for (int i = 0; i < 100'000; ++i) {
    now += 0.001;
    t.ObserveOwn(testing::ForgedBSSID(i), kOwn, now);
    t.ObserveMgmt(testing::ForgedBSSID(1'000'000 + i), kForged, now);
    if (i % 100 == 0) {
      t.ObserveOwn(kAP, kOwn, now);
    }
  }
  // About 2,000 beacons are fresh at a time; the sweep lets the map double.
  EXPECT_LE(t.Tracked(), 5000U);
  t.ObserveMgmt(kAP, kForged, now);
  t.ObserveMgmt(kAP, kForged, now);
  EXPECT_TRUE(t.ObserveMgmt(kAP, kForged, now).Fired);
}

}  // namespace
}  // namespace marram::incidents
