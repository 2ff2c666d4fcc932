#include "incidents/join_flood.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forged_bssid.h"

namespace marram::incidents {
namespace {

constexpr std::string_view kAP = "0a:00:00:00:00:01";
constexpr double kT = 1000.0;

// The `i`th client.
std::string client(int i) {
  return testing::ForgedBSSID(5'000'000 + i);
}

// Requests to kAP from clients first..first+count-1 at `at`; the last verdict.
FloodVerdict join(JoinFloodTracker& t, int first, int count, double at) {
  FloodVerdict last;
  for (int i = first; i < first + count; ++i) {
    last = t.Observe(kAP, client(i), at);
  }
  return last;
}

TEST(JoinFloodTracker, FiresOnManySourcesWithinTheWindowOnly) {
  // One source at kT, the next ones but the last at kT + 1, the last at
  // kT + `last`.
  struct Case {
    std::string_view name;
    int sources;
    double last;
    FloodVerdict want;
  };
  const Case cases[] = {
      {"threshold", kJoinFloodThreshold, 2, {true, kJoinFloodThreshold}},
      {"one short", kJoinFloodThreshold - 1, 2, {false, kJoinFloodThreshold - 1}},
      {"first exactly a window old", kJoinFloodThreshold, kJoinFloodWindowS, {true, kJoinFloodThreshold}},
      {"first just over a window old", kJoinFloodThreshold, kJoinFloodWindowS + 0.5, {false, kJoinFloodThreshold - 1}},
  };
  for (const Case& c : cases) {
    JoinFloodTracker t;
    join(t, 0, 1, kT);
    join(t, 1, c.sources - 2, kT + 1);
    EXPECT_EQ(join(t, c.sources - 1, 1, kT + c.last), c.want) << c.name;
  }
}

TEST(JoinFloodTracker, OneFindingPerCooldown) {
  JoinFloodTracker t;
  // Eight new sources a second for three minutes.
  std::vector<double> fired;
  for (int i = 0; i < 1440; ++i) {
    const double now = kT + i * 0.125;
    if (join(t, i, 1, now).Fired) {
      fired.push_back(now);
    }
  }
  const double first = kT + (kJoinFloodThreshold - 1) * 0.125;
  EXPECT_EQ(fired, (std::vector<double>{first, first + kJoinFloodCooldownS, first + 2 * kJoinFloodCooldownS}));
}

TEST(JoinFloodTracker, OrdinaryJoinsDoNotFire) {
  struct Case {
    std::string_view name;
    int clients;
    int retries;
    int accessPoints;
  };
  const Case cases[] = {
      {"one station retrying 100 times", 1, 100, 1},
      {"20 clients joining at once, three tries each", 20, 3, 1},
      {"clients joining two access points", 2 * (kJoinFloodThreshold - 1), 2, 2},
  };
  for (const Case& c : cases) {
    JoinFloodTracker t;
    for (int r = 0; r < c.retries; ++r) {
      for (int i = 0; i < c.clients; ++i) {
        const FloodVerdict v = t.Observe(testing::ForgedBSSID(i % c.accessPoints), client(i), kT + r * 0.01);
        ASSERT_FALSE(v.Fired) << c.name;
        ASSERT_LE(v.Count, kJoinFloodThreshold - 1) << c.name;
      }
    }
  }
}

TEST(JoinFloodTracker, EmptyBSSIDOrSourceChangesNothing) {
  JoinFloodTracker t;
  EXPECT_EQ(t.Observe("", client(0), kT), (FloodVerdict{}));
  EXPECT_EQ(t.Observe(kAP, "", kT), (FloodVerdict{}));
  EXPECT_EQ(t.Tracked(), 0U);
}

TEST(JoinFloodTracker, StaysBoundedUnder100000ForgedAddresses) {
  {
    // The flood itself: forged sources against one access point.
    JoinFloodTracker t;
    int fired = 0;
    for (int i = 0; i < 100'000; ++i) {
      const FloodVerdict v = join(t, i, 1, kT + i * 0.001);
      ASSERT_LE(v.Count, int{kJoinFloodSourceCap}) << i;
      fired += v.Fired ? 1 : 0;
    }
    EXPECT_EQ(t.Tracked(), 1U);
    EXPECT_EQ(fired, 2) << "100 s of flood, one finding a minute";
  }
  {
    // Forged BSSIDs, one request each, 10,000 a second, while a flood on kAP
    // builds up slowly, ten sources a second: it still fires.
    JoinFloodTracker t;
    int fired = 0;
    for (int i = 0; i < 100'000; ++i) {
      const double now = kT + i * 0.0001;
      t.Observe(testing::ForgedBSSID(i), client(0), now);
      if (i % 1000 == 0) {
        fired += join(t, i, 1, now).Fired ? 1 : 0;
      }
    }
    EXPECT_LE(t.Tracked(), kJoinFloodMaxTracked);
    EXPECT_EQ(fired, 1);
  }
}

TEST(JoinFloodTracker, ForgedBSSIDsDoNotEndACooldown) {
  JoinFloodTracker t;
  ASSERT_TRUE(join(t, 0, kJoinFloodThreshold, kT).Fired);
  // Far more forged BSSIDs than are held, after kAP's sources left the
  // window.
  for (int i = 0; i < 20'000; ++i) {
    t.Observe(testing::ForgedBSSID(i), client(0), kT + kJoinFloodWindowS + 1 + i * 0.001);
  }
  EXPECT_FALSE(join(t, 1000, kJoinFloodThreshold, kT + kJoinFloodCooldownS - 1).Fired) << "still cooling down";
  EXPECT_TRUE(join(t, 2000, 1, kT + kJoinFloodCooldownS).Fired);
}

}  // namespace
}  // namespace marram::incidents
