#include "incidents/karma.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "forged_bssid.h"

namespace marram::incidents {
namespace {

constexpr std::string_view kAP = "0a:00:00:00:00:01";
constexpr double kT = 1000.0;

struct Response {
  std::string_view ssid;
  double at;
};

TEST(KarmaTracker, FiresOnManySSIDsWithinTheWindowOnly) {
  struct Case {
    std::string_view name;
    std::vector<Response> responses;
    FloodVerdict last;
  };
  const Case cases[] = {
      {"five SSIDs", {{"a", kT}, {"b", kT + 1}, {"c", kT + 2}, {"d", kT + 3}, {"e", kT + 4}}, {true, 5}},
      {"four SSIDs", {{"a", kT}, {"b", kT + 1}, {"c", kT + 2}, {"d", kT + 3}}, {false, 4}},
      {"an SSID answered twice counts once",
       {{"a", kT}, {"b", kT + 1}, {"c", kT + 2}, {"d", kT + 3}, {"a", kT + 4}},
       {false, 4}},
      {"first exactly a window old",
       {{"a", kT}, {"b", kT + 1}, {"c", kT + 2}, {"d", kT + 3}, {"e", kT + kKarmaWindowS}},
       {true, 5}},
      {"first just over a window old",
       {{"a", kT}, {"b", kT + 1}, {"c", kT + 2}, {"d", kT + 3}, {"e", kT + kKarmaWindowS + 0.5}},
       {false, 4}},
      // Answered again, the first SSID is as recent as its latest answer.
      {"first answered again since",
       {{"a", kT}, {"b", kT + 1}, {"c", kT + 2}, {"a", kT + 3}, {"d", kT + 3}, {"e", kT + kKarmaWindowS + 0.5}},
       {true, 5}},
      {"hidden placeholders count for nothing",
       {{"a", kT}, {"b", kT + 1}, {"c", kT + 2}, {"d", kT + 3}, {std::string_view("\0\0\0", 3), kT + 4}},
       {false, 0}},
  };
  for (const Case& c : cases) {
    KarmaTracker t;
    FloodVerdict last;
    for (const Response& r : c.responses) {
      last = t.Observe(kAP, r.ssid, r.at);
    }
    EXPECT_EQ(last, c.last) << c.name;
  }
}

TEST(KarmaTracker, OneFindingPerCooldown) {
  KarmaTracker t;
  // A new SSID every second for ten minutes: fires at the fifth, then again
  // once the cooldown has passed.
  std::vector<double> fired;
  for (int i = 0; i < 600; ++i) {
    if (t.Observe(kAP, fmt::format("net-{}", i), kT + i).Fired) {
      fired.push_back(kT + i);
    }
  }
  EXPECT_EQ(fired, (std::vector<double>{kT + 4, kT + 4 + kKarmaCooldownS}));
}

TEST(KarmaTracker, OrdinaryAccessPointsDoNotFire) {
  const std::string hidden(6, '\0');
  struct Case {
    std::string_view name;
    std::vector<std::string_view> ssids;
  };
  const Case cases[] = {
      {"one SSID answered to every client", {"Office"}},
      // Broadcast probes get the placeholder, directed ones the real name.
      {"a hidden network", {"", hidden, "Office"}},
      {"several networks on one BSSID", {"Office", "Guest", "Printers", "Cameras"}},
  };
  for (const Case& c : cases) {
    KarmaTracker t;
    for (int i = 0; i < 1000; ++i) {
      const FloodVerdict v = t.Observe(kAP, c.ssids[i % c.ssids.size()], kT + i * 0.1);
      ASSERT_FALSE(v.Fired) << c.name << " " << i;
    }
  }
}

TEST(KarmaTracker, EmptyBSSIDOrSSIDChangesNothing) {
  KarmaTracker t;
  EXPECT_EQ(t.Observe("", "Office", kT), (FloodVerdict{}));
  EXPECT_EQ(t.Observe(kAP, "", kT), (FloodVerdict{}));
  EXPECT_EQ(t.Tracked(), 0U);
}

TEST(KarmaTracker, StaysBoundedUnder100000ForgedAddresses) {
  {
    // Forged SSIDs from one BSSID, 1,000 a second: the window would hold
    // 60,000.
    KarmaTracker t;
    for (int i = 0; i < 100'000; ++i) {
      ASSERT_LE(t.Observe(kAP, fmt::format("ssid-{}", i), kT + i * 0.001).Count, int{kKarmaSSIDCap}) << i;
    }
    EXPECT_EQ(t.Tracked(), 1U);
  }
  {
    // Forged BSSIDs, each answering once, while a karma access point answers
    // bursts of probes for ever new SSIDs: it still fires.
    KarmaTracker t;
    int fired = 0;
    for (int i = 0; i < 100'000; ++i) {
      const double now = kT + i * 0.001;
      t.Observe(testing::ForgedBSSID(i), "Office", now);
      if (i % 10'000 == 0) {
        const std::string ssid = fmt::format("asked-{}", i);
        for (int burst = 0; burst < 2; ++burst) {
          fired += t.Observe(kAP, ssid, now).Fired ? 1 : 0;
        }
      }
    }
    EXPECT_LE(t.Tracked(), kKarmaMaxTracked);
    EXPECT_EQ(fired, 1);
  }
}

}  // namespace
}  // namespace marram::incidents
