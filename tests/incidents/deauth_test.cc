#include "incidents/deauth.h"

#include <vector>

#include <gtest/gtest.h>

#include "forged_bssid.h"

namespace marram::incidents {
namespace {

constexpr std::string_view kAP = "aa:bb:cc:dd:ee:ff";
constexpr double kT = 1000.0;

// Feeds frames at the given times; returns the verdict of each.
std::vector<FloodVerdict> Feed(DeauthTracker& t, const std::vector<double>& times) {
  std::vector<FloodVerdict> out;
  out.reserve(times.size());
  for (double at : times) {
    out.push_back(t.Observe(kAP, at));
  }
  return out;
}

std::vector<double> Every(double start, double step, int n) {
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    times.push_back(start + step * i);
  }
  return times;
}

TEST(DeauthTracker, TenthFrameWithinWindowFires) {
  DeauthTracker t;
  const auto verdicts = Feed(t, Every(kT, 1.0, 10));
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(verdicts[i], (FloodVerdict{false, i + 1}));
  }
  EXPECT_EQ(verdicts[9], (FloodVerdict{true, 10}));
}

TEST(DeauthTracker, EventExactlyWindowOldStillCounts) {
  DeauthTracker t;
  Feed(t, Every(kT, 1.0, 9));
  // The first frame is exactly 10 s old at kT + 10.
  EXPECT_EQ(t.Observe(kAP, kT + 10), (FloodVerdict{true, 10}));
}

TEST(DeauthTracker, SpreadFramesNeverFire) {
  DeauthTracker t;
  for (const FloodVerdict& v : Feed(t, Every(kT, 1.2, 30))) {
    EXPECT_FALSE(v.Fired);
    EXPECT_LE(v.Count, 9);
  }
}

TEST(DeauthTracker, CooldownThenFiresAgain) {
  DeauthTracker t;
  Feed(t, Every(kT, 0.5, 10));
  const double fired = kT + 4.5;
  // A continuing flood stays quiet for 60 s after the firing.
  for (const FloodVerdict& v : Feed(t, Every(fired + 1, 1.0, 59))) {
    EXPECT_FALSE(v.Fired);
    EXPECT_GE(v.Count, 10);
  }
  EXPECT_EQ(t.Observe(kAP, fired + 60), (FloodVerdict{true, 11}));
}

TEST(DeauthTracker, AfterCooldownNeedsFullWindowAgain) {
  DeauthTracker t;
  Feed(t, Every(kT, 0.5, 10));
  const double fired = kT + 4.5;
  const auto verdicts = Feed(t, Every(fired + 61, 0.5, 10));
  for (int i = 0; i < 9; ++i) {
    EXPECT_FALSE(verdicts[i].Fired);
  }
  EXPECT_EQ(verdicts[9], (FloodVerdict{true, 10}));
}

TEST(DeauthTracker, BSSIDsCountSeparately) {
  DeauthTracker t;
  for (int i = 0; i < 9; ++i) {
    t.Observe(kAP, kT + i * 0.1);
    t.Observe("11:22:33:44:55:66", kT + i * 0.1);
  }
  EXPECT_EQ(t.Observe("11:22:33:44:55:66", kT + 1), (FloodVerdict{true, 10}));
  EXPECT_EQ(t.Observe(kAP, kT + 1), (FloodVerdict{true, 10}));
}

TEST(DeauthTracker, EmptyBSSIDIgnored) {
  DeauthTracker t(10, 1, 60);
  EXPECT_EQ(t.Observe("", kT), (FloodVerdict{false, 0}));
  EXPECT_EQ(t.Observe(kAP, kT), (FloodVerdict{true, 1}));
}

// Frames from `count` BSSIDs never seen before, `step` seconds apart from
// `start`; returns the time after the last.
double Spray(DeauthTracker& t, int count, double start, double step) {
  double now = start;
  for (int i = 0; i < count; ++i, now += step) {
    t.Observe(
        fmt::format("02:00:{:02x}:{:02x}:{:02x}:{:02x}", (i >> 24) & 0xff, (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff),
        now);
  }
  return now;
}

TEST(DeauthTracker, ForgedBSSIDsDoNotAccumulate) {
  DeauthTracker t;
  // 1000 new BSSIDs a second for 100 s: about 10,000 are inside the window
  // at any time.
  Spray(t, 100000, kT, 0.001);
  EXPECT_LT(t.Tracked(), 25000U);
}

TEST(DeauthTracker, DroppingIdleHistoriesKeepsCooldowns) {
  DeauthTracker t;
  ASSERT_TRUE(Feed(t, Every(kT, 0.1, 10)).back().Fired);
  // Long enough for several sweeps; kAP's frames leave the window meanwhile.
  const double after = Spray(t, 20000, kT + 1, 0.002);
  ASSERT_LT(after, kT + 60);
  EXPECT_FALSE(Feed(t, Every(after, 0.1, 10)).back().Fired) << "still cooling down";
  EXPECT_TRUE(Feed(t, Every(kT + 61, 0.1, 10)).back().Fired);
}

}  // namespace
}  // namespace marram::incidents
