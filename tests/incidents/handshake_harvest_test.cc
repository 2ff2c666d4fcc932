#include "incidents/handshake_harvest.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forged_bssid.h"

namespace marram::incidents {
namespace {

constexpr std::string_view kAP = "0a:00:00:00:00:01";
constexpr std::string_view kStation = "0e:00:00:00:00:01";
constexpr double kT = 1000.0;

// The `i`th access point and the `i`th client.
std::string accessPoint(int i) {
  return testing::ForgedBSSID(i);
}
std::string client(int i) {
  return testing::ForgedBSSID(5'000'000 + i);
}

TEST(HandshakeHarvestTracker, FiresOnJoinsToManyAccessPointsWithinTheWindowOnly) {
  // One BSSID at kT, the next ones but the last at kT + 1, the last at
  // kT + `last`.
  struct Case {
    std::string_view name;
    int bssids;
    double last;
    FloodVerdict want;
  };
  const Case cases[] = {
      {"threshold", kHarvestJoinThreshold, 2, {true, kHarvestJoinThreshold}},
      {"one short", kHarvestJoinThreshold - 1, 2, {false, kHarvestJoinThreshold - 1}},
      {"first exactly a window old", kHarvestJoinThreshold, kHarvestWindowS, {true, kHarvestJoinThreshold}},
      {"first just over a window old",
       kHarvestJoinThreshold,
       kHarvestWindowS + 0.5,
       {false, kHarvestJoinThreshold - 1}},
  };
  for (const Case& c : cases) {
    HandshakeHarvestTracker t;
    t.ObserveJoin(kStation, accessPoint(0), kT);
    for (int i = 1; i < c.bssids - 1; ++i) {
      // Authentication, then association: one join.
      t.ObserveJoin(kStation, accessPoint(i), kT + 1);
      t.ObserveJoin(kStation, accessPoint(i), kT + 1);
    }
    EXPECT_EQ(t.ObserveJoin(kStation, accessPoint(c.bssids - 1), kT + c.last), c.want) << c.name;
  }
}

TEST(HandshakeHarvestTracker, FiresOnManyUnansweredFirstMessagesWithinTheWindowOnly) {
  struct Message {
    int station;
    int message;
    double at;
  };
  // First messages to clients 1 to 8 at kT + 1.
  const auto toEight = [](std::vector<Message> before, std::vector<Message> after) {
    for (int i = 1; i <= 8; ++i) {
      before.push_back({i, 1, kT + 1});
    }
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  struct Case {
    std::string_view name;
    std::vector<Message> messages;
    FloodVerdict last;
  };
  const Case cases[] = {
      {"threshold", toEight({{0, 1, kT}}, {{9, 1, kT + 2}}), {true, kHarvestUnansweredThreshold}},
      {"one short", toEight({}, {{9, 1, kT + 2}}), {false, kHarvestUnansweredThreshold - 1}},
      {"first exactly a window old",
       toEight({{0, 1, kT}}, {{9, 1, kT + kHarvestWindowS}}),
       {true, kHarvestUnansweredThreshold}},
      {"first just over a window old",
       toEight({{0, 1, kT}}, {{9, 1, kT + kHarvestWindowS + 0.5}}),
       {false, kHarvestUnansweredThreshold - 1}},
      {"a message 2 answers all of its station's",
       toEight({{0, 1, kT}, {0, 1, kT}}, {{0, 2, kT + 1}, {9, 1, kT + 2}}),
       {false, kHarvestUnansweredThreshold - 1}},
      {"a message 3 answers too", toEight({{0, 1, kT}}, {{0, 3, kT + 1}, {9, 1, kT + 2}}), {false, 9}},
      {"a message 2 answers only its station's", toEight({{0, 1, kT}}, {{20, 2, kT + 1}, {9, 1, kT + 2}}), {true, 10}},
      {"one station's retried message 1s count each", toEight({{1, 1, kT}}, {{1, 1, kT + 2}}), {true, 10}},
  };
  for (const Case& c : cases) {
    HandshakeHarvestTracker t;
    FloodVerdict last;
    for (const Message& m : c.messages) {
      last = t.ObserveKey(kAP, client(m.station), m.message, m.at);
    }
    EXPECT_EQ(last, c.last) << c.name;
  }
}

TEST(HandshakeHarvestTracker, OneFindingPerCooldown) {
  HandshakeHarvestTracker t;
  // For ten minutes, every second a join to another access point and an
  // unanswered first message to another client.
  std::vector<double> joinsFired;
  std::vector<double> keysFired;
  for (int i = 0; i < 600; ++i) {
    const double now = kT + i;
    if (t.ObserveJoin(kStation, accessPoint(i), now).Fired) {
      joinsFired.push_back(now);
    }
    if (t.ObserveKey(kAP, client(i), 1, now).Fired) {
      keysFired.push_back(now);
    }
  }
  EXPECT_EQ(joinsFired, (std::vector<double>{kT + 7, kT + 7 + kHarvestCooldownS}));
  EXPECT_EQ(keysFired, (std::vector<double>{kT + 9, kT + 9 + kHarvestCooldownS}));
}

TEST(HandshakeHarvestTracker, OrdinaryClientsDoNotFire) {
  {
    // A client roaming among three access points for ten minutes.
    HandshakeHarvestTracker t;
    for (int i = 0; i < 600; ++i) {
      const std::string bssid = accessPoint(i % 3);
      ASSERT_FALSE(t.ObserveJoin(kStation, bssid, kT + i).Fired);
      ASSERT_FALSE(t.ObserveJoin(kStation, bssid, kT + i + 0.01).Fired);
    }
  }
  struct Case {
    std::string_view name;
    std::vector<int> handshake;
  };
  const Case cases[] = {
      {"complete handshakes", {1, 2, 3, 4}},
      {"a message 1 retried before the answer", {1, 1, 2, 3, 4}},
      {"a wrong password", {1, 2, 1, 2, 1, 2, 1, 2}},
      {"the capture missed message 2", {1, 3, 4}},
  };
  for (const Case& c : cases) {
    // 200 clients of one access point within a minute.
    HandshakeHarvestTracker t;
    for (int i = 0; i < 200; ++i) {
      for (int message : c.handshake) {
        ASSERT_FALSE(t.ObserveKey(kAP, client(i), message, kT + i * 0.25).Fired) << c.name << " " << i;
      }
    }
  }
}

TEST(HandshakeHarvestTracker, IgnoredInputChangesNothing) {
  HandshakeHarvestTracker t;
  EXPECT_EQ(t.ObserveJoin("", kAP, kT), (FloodVerdict{}));
  EXPECT_EQ(t.ObserveJoin(kStation, "", kT), (FloodVerdict{}));
  for (int message : {0, 5, -1}) {
    EXPECT_EQ(t.ObserveKey(kAP, kStation, message, kT), (FloodVerdict{})) << message;
  }
  EXPECT_EQ(t.ObserveKey("", kStation, 1, kT), (FloodVerdict{}));
  EXPECT_EQ(t.ObserveKey(kAP, "", 1, kT), (FloodVerdict{}));
  // An answer to nothing held.
  EXPECT_EQ(t.ObserveKey(kAP, kStation, 2, kT), (FloodVerdict{}));
  EXPECT_EQ(t.Tracked(), 0U);
}

TEST(HandshakeHarvestTracker, StaysBoundedUnder100000ForgedAddresses) {
  {
    // An authentication flood from forged stations, 1,000 a second, while
    // a harvester authenticates and associates with a new access point
    // every five seconds: it still fires.
    HandshakeHarvestTracker t;
    int fired = 0;
    for (int i = 0; i < 100'000; ++i) {
      const double now = kT + i * 0.001;
      t.ObserveJoin(client(i), kAP, now);
      if (i % 5000 == 0) {
        fired += t.ObserveJoin(kStation, accessPoint(i), now).Fired ? 1 : 0;
        fired += t.ObserveJoin(kStation, accessPoint(i), now + 0.0005).Fired ? 1 : 0;
      }
    }
    EXPECT_LE(t.Tracked(), kHarvestMaxTracked);
    EXPECT_EQ(fired, 1);
  }
  {
    // First messages from forged access points.
    HandshakeHarvestTracker t;
    for (int i = 0; i < 100'000; ++i) {
      t.ObserveKey(accessPoint(i), kStation, 1, kT + i * 0.001);
    }
    EXPECT_LE(t.Tracked(), kHarvestMaxTracked);
  }
  {
    // One station joining forged access points, and one access point
    // sending first messages to forged stations.
    HandshakeHarvestTracker t;
    for (int i = 0; i < 100'000; ++i) {
      const double now = kT + i * 0.001;
      ASSERT_LE(t.ObserveJoin(kStation, accessPoint(i), now).Count, int{kHarvestBSSIDCap}) << i;
      ASSERT_LE(t.ObserveKey(kAP, client(i), 1, now).Count, int{kHarvestPendingCap}) << i;
    }
    EXPECT_EQ(t.Tracked(), 2U);
  }
}

}  // namespace
}  // namespace marram::incidents
