#include "incidents/anomaly.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "forged_bssid.h"

namespace marram::incidents {

void PrintTo(const AnomalyVerdict& v, std::ostream* os) {
  *os << "{" << v.Fired << ", " << v.Rate << ", " << v.Baseline << "}";
}

namespace {

constexpr std::string_view kAP = "aa:bb:cc:dd:ee:ff";

// Matches a verdict; rates and baselines to rounding.
::testing::Matcher<AnomalyVerdict> Verdict(bool fired, double rate, double baseline) {
  using ::testing::DoubleNear;
  using ::testing::Field;
  return AllOf(Field("Fired", &AnomalyVerdict::Fired, fired),
               Field("Rate", &AnomalyVerdict::Rate, DoubleNear(rate, 1e-12)),
               Field("Baseline", &AnomalyVerdict::Baseline, DoubleNear(baseline, 1e-12)));
}

// Feeds one BSSID's traffic window by window. Each window starts 60 s after
// the previous one; its first frame is the one that closed the previous
// window, sent without the Retry flag (so a later window has fewer retries
// than frames).
class WindowFeed {
 public:
  explicit WindowFeed(RetryRateAnomalyTracker& t) : t_(t) {}

  // Feeds a window of `total` data frames, `retried` of them retries, then
  // the frame that closes it; answers that frame's verdict.
  AnomalyVerdict Window(int total, int retried) {
    EXPECT_TRUE(retried < total || !opened_) << "the first frame of a later window is no retry";
    const int alreadyFed = opened_ ? 1 : 0;
    for (int i = alreadyFed; i < total; ++i) {
      t_.Observe(kAP, i - alreadyFed < retried, start_ + i * 0.5);
    }
    opened_ = true;
    start_ += 60;
    return t_.Observe(kAP, false, start_);
  }

  // The time of the last closing frame.
  double Now() const { return start_; }

 private:
  RetryRateAnomalyTracker& t_;
  double start_ = 1000.0;
  bool opened_ = false;
};

TEST(RetryRateAnomaly, OnlyClosingFrameAnswers) {
  RetryRateAnomalyTracker t;
  EXPECT_EQ(t.Observe("", true, 1000), (AnomalyVerdict{}));
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(t.Observe(kAP, true, 1000 + i), (AnomalyVerdict{}));
  }
  // A window lasts until a frame comes 60 s or more after its start.
  EXPECT_EQ(t.Observe(kAP, false, 1059.9), (AnomalyVerdict{}));
  EXPECT_EQ(t.Observe(kAP, false, 1200), (AnomalyVerdict{false, 30.0 / 31, 0}));
}

TEST(RetryRateAnomaly, WindowsUnderTwentyFramesAreDiscarded) {
  RetryRateAnomalyTracker t;
  WindowFeed feed(t);
  for (int i = 0; i < 5; ++i) {
    EXPECT_THAT(feed.Window(19, 18), Verdict(false, 0, 0));
  }
  EXPECT_THAT(feed.Window(20, 1), Verdict(false, 0.05, 0));
  EXPECT_THAT(feed.Window(20, 1), Verdict(false, 0.05, 0.05));
  EXPECT_THAT(feed.Window(19, 18), Verdict(false, 0, 0.05));
  EXPECT_THAT(feed.Window(20, 1), Verdict(false, 0.05, 0.05));
  // Three windows learned: the next anomalous one fires.
  EXPECT_THAT(feed.Window(25, 9), Verdict(true, 0.36, 0.05));
}

TEST(RetryRateAnomaly, FiringThreshold) {
  struct Case {
    const char* name;
    // Each of the three learned windows.
    int learnTotal;
    int learnRetried;
    int total;
    int retried;
    bool fires;
  };
  const Case cases[] = {
      {"baseline 0.05, rate 0.35 is not above baseline + 0.3", 20, 1, 20, 7, false},
      {"baseline 0.05, rate 0.36", 20, 1, 25, 9, true},
      {"baseline 0.2, rate 0.6 is not above 3 x baseline", 20, 4, 20, 12, false},
      {"baseline 0.2, rate 0.65", 20, 4, 20, 13, true},
      {"baseline 0, rate 0.35", 20, 0, 20, 7, true},
      {"baseline 0, rate 0.3", 20, 0, 20, 6, false},
      {"baseline 1/3 leaves nothing to fire on", 21, 7, 20, 19, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RetryRateAnomalyTracker t;
    WindowFeed feed(t);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(feed.Window(c.learnTotal, c.learnRetried).Fired);
    }
    EXPECT_EQ(feed.Window(c.total, c.retried).Fired, c.fires);
  }
}

TEST(RetryRateAnomaly, NothingFiresBeforeThreeWindowsLearned) {
  RetryRateAnomalyTracker t;
  WindowFeed feed(t);
  EXPECT_THAT(feed.Window(20, 0), Verdict(false, 0, 0));
  EXPECT_THAT(feed.Window(20, 0), Verdict(false, 0, 0));
  // Learned as the third window; the fourth may fire.
  EXPECT_THAT(feed.Window(20, 19), Verdict(false, 0.95, 0));
  EXPECT_THAT(feed.Window(20, 19), Verdict(true, 0.95, 0.19));
}

TEST(RetryRateAnomaly, CooldownLearnsAnomalousWindows) {
  RetryRateAnomalyTracker t;
  WindowFeed feed(t);
  for (int i = 0; i < 3; ++i) {
    feed.Window(20, 1);
  }
  EXPECT_THAT(feed.Window(20, 10), Verdict(true, 0.5, 0.05));
  const double firedAt = feed.Now();

  // A firing window is not learned; one inside the cooldown is.
  EXPECT_THAT(feed.Window(20, 10), Verdict(false, 0.5, 0.05));
  AnomalyVerdict v = feed.Window(20, 1);
  EXPECT_NEAR(v.Baseline, 0.2 * 0.5 + 0.8 * 0.05, 1e-12);
  v = feed.Window(20, 1);
  EXPECT_NEAR(v.Baseline, 0.122, 1e-12);
  v = feed.Window(20, 12);
  EXPECT_FALSE(v.Fired);
  EXPECT_LT(feed.Now() - firedAt, 300);
  EXPECT_NEAR(v.Baseline, 0.1076, 1e-12);

  // Exactly 300 s after the firing it may fire again.
  v = feed.Window(20, 19);
  EXPECT_EQ(feed.Now() - firedAt, 300);
  EXPECT_TRUE(v.Fired);
  EXPECT_NEAR(v.Baseline, 0.2 * 0.6 + 0.8 * 0.1076, 1e-12);
}

TEST(RetryRateAnomaly, BSSIDsLearnSeparately) {
  RetryRateAnomalyTracker t;
  for (int w = 0; w < 5; ++w) {
    for (int i = 0; i < 20; ++i) {
      const double at = 1000 + w * 60 + i;
      t.Observe("aa:aa:aa:aa:aa:aa", false, at);
      t.Observe("bb:bb:bb:bb:bb:bb", w == 4, at);
    }
  }
  EXPECT_EQ(t.Observe("aa:aa:aa:aa:aa:aa", false, 1300), (AnomalyVerdict{false, 0, 0}));
  EXPECT_EQ(t.Observe("bb:bb:bb:bb:bb:bb", false, 1300), (AnomalyVerdict{true, 1, 0}));
}

TEST(RetryRateAnomaly, ForgedBSSIDsDoNotAccumulateAndLearnedBaselinesStay) {
  RetryRateAnomalyTracker t;
  WindowFeed feed(t);
  for (int i = 0; i < 3; ++i) {
    feed.Window(20, 2);
  }
  // One data frame each from 300,000 forged BSSIDs, 1000 a second: about
  // 60,000 of them are in a window that has not yet run out.
  for (int i = 0; i < 300000; ++i) {
    t.Observe(testing::ForgedBSSID(i), false, feed.Now() + i * 0.001);
  }
  EXPECT_LT(t.Tracked(), 150000U);
  // The learned BSSID kept its baseline: an anomalous window still fires.
  EXPECT_THAT(feed.Window(20, 18), Verdict(true, 0.9, 0.1));
}

}  // namespace
}  // namespace marram::incidents
