#include "incidents/beacon_flood.h"

#include <string>

#include <gtest/gtest.h>

#include "forged_bssid.h"

namespace marram::incidents {
namespace {

// A neighbourhood learned during the warm-up: 300 access points from t = 0.
void learnNeighbourhood(BeaconFloodTracker& t) {
  for (int i = 0; i < 300; ++i) {
    ASSERT_FALSE(t.Observe(testing::ForgedBSSID(1'000'000 + i), i * 0.01).Fired);
  }
}

// `count` new BSSIDs from `start`, `gap` seconds apart; the last verdict.
FloodVerdict forge(BeaconFloodTracker& t, int first, int count, double start, double gap) {
  FloodVerdict last;
  for (int i = 0; i < count; ++i) {
    last = t.Observe(testing::ForgedBSSID(first + i), start + i * gap);
  }
  return last;
}

TEST(BeaconFloodTracker, FiresOnManyNewBSSIDsWithinTheWindowOnly) {
  constexpr double kT = kBeaconFloodWarmupS + 1;
  // One new BSSID at kT, the next ones but the last at kT + 1, the last at
  // kT + `last`.
  struct Case {
    std::string_view name;
    int count;
    double last;
    FloodVerdict want;
  };
  const Case cases[] = {
      {"threshold within the window", kBeaconFloodThreshold, 2, {true, kBeaconFloodThreshold}},
      {"one short", kBeaconFloodThreshold - 1, 2, {false, kBeaconFloodThreshold - 1}},
      {"first exactly a window old", kBeaconFloodThreshold, kBeaconFloodWindowS, {true, kBeaconFloodThreshold}},
      {"first just over a window old",
       kBeaconFloodThreshold,
       kBeaconFloodWindowS + 0.5,
       {false, kBeaconFloodThreshold - 1}},
  };
  for (const Case& c : cases) {
    BeaconFloodTracker t;
    learnNeighbourhood(t);
    ASSERT_FALSE(t.Observe(testing::ForgedBSSID(0), kT).Fired);
    forge(t, 1, c.count - 2, kT + 1, 0);
    EXPECT_EQ(t.Observe(testing::ForgedBSSID(c.count), kT + c.last), c.want) << c.name;
  }
}

TEST(BeaconFloodTracker, OneFindingPerCooldown) {
  BeaconFloodTracker t;
  learnNeighbourhood(t);
  double now = kBeaconFloodWarmupS + 1;
  int fired = 0;
  // Five minutes of 1,000 forged beacons a second.
  for (int i = 0; i < 300'000; ++i) {
    fired += t.Observe(testing::ForgedBSSID(i), now += 0.001).Fired ? 1 : 0;
  }
  EXPECT_EQ(fired, 5);
  EXPECT_LE(t.Tracked(), 2 * kBeaconFloodMemory);
}

TEST(BeaconFloodTracker, OrdinaryNeighbourhoodsDoNotFire) {
  struct Case {
    std::string_view name;
    int first;
    int count;
    double start;
    double gap;
  };
  const Case cases[] = {
      // Every access point is new at start-up.
      {"start-up in a dense office", 0, 2000, 0, 0.001},
      // A survey radio on another channel finds its access points at once.
      {"a channel change", 5000, 80, kBeaconFloodWarmupS + 5, 0.001},
      // The neighbourhood beacons on; nothing is new.
      {"the known networks", 1'000'000, 300, kBeaconFloodWarmupS + 5, 0.001},
      // Phones' hotspots and passers-by come and go slowly.
      {"slow arrivals", 9000, 1000, kBeaconFloodWarmupS + 5, 0.5},
  };
  for (const Case& c : cases) {
    BeaconFloodTracker t;
    learnNeighbourhood(t);
    for (int i = 0; i < c.count; ++i) {
      ASSERT_FALSE(t.Observe(testing::ForgedBSSID(c.first + i), c.start + i * c.gap).Fired) << c.name << " " << i;
    }
  }
}

TEST(BeaconFloodTracker, TheNeighbourhoodStaysKnownThroughA100000AddressFlood) {
  BeaconFloodTracker t;
  learnNeighbourhood(t);
  double now = kBeaconFloodWarmupS + 1;
  for (int i = 0; i < 100'000; ++i) {
    t.Observe(testing::ForgedBSSID(i), now += 0.001);
    if (i % 50 == 0) {
      // The real access points beacon on meanwhile.
      for (int n = 0; n < 300; ++n) {
        t.Observe(testing::ForgedBSSID(1'000'000 + n), now);
      }
    }
  }
  EXPECT_LE(t.Tracked(), 2 * kBeaconFloodMemory);
  // Well after the flood (its window and cooldown passed), the real access
  // points are not new: they alone cannot make a flood.
  now += kBeaconFloodCooldownS;
  for (int n = 0; n < 300; ++n) {
    EXPECT_EQ(t.Observe(testing::ForgedBSSID(1'000'000 + n), now).Count, 0) << n;
  }
}

}  // namespace
}  // namespace marram::incidents
