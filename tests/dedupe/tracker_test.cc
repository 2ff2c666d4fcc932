#include "dedupe/tracker.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace marram::dedupe {
namespace {

constexpr std::string_view kAddr = "02:00:00:00:00:01";
constexpr double kT = 1000.0;

struct Sight {
  int radio;
  double at;
  bool duplicate;
};

// Offers one key at the given radios and times, in order.
void Replay(const std::vector<Sight>& sights) {
  Tracker t;
  for (const Sight& s : sights) {
    EXPECT_EQ(t.Observe(kAddr, 0x1230, s.radio, s.at), s.duplicate) << "radio " << s.radio << " at " << s.at;
  }
}

TEST(Dedupe, OtherRadioWithinWindowIsDuplicate) {
  Replay({{0, kT, false}, {1, kT + 0.2, true}});
  // Exactly the window after the first copy still counts.
  Replay({{0, kT, false}, {1, kT + 0.25, true}});
}

TEST(Dedupe, OtherRadioAfterWindowBecomesNewSighting) {
  Replay({{0, kT, false}, {1, kT + 0.3, false}, {0, kT + 0.4, true}, {0, kT + 0.6, false}});
}

TEST(Dedupe, SameRadioIsNeverDuplicate) {
  Replay({{0, kT, false}, {0, kT + 0.1, false}, {0, kT + 0.2, false}});
}

TEST(Dedupe, WindowRunsFromFirstAcceptedCopy) {
  // The duplicates leave radio 0's sighting in place, so radio 1 stays a
  // duplicate until the window after radio 0's copy has passed.
  Replay({{0, kT, false}, {1, kT + 0.1, true}, {1, kT + 0.2, true}, {1, kT + 0.3, false}});
}

TEST(Dedupe, KeyIsAddressAndSequenceControl) {
  Tracker t;
  EXPECT_FALSE(t.Observe(kAddr, 0x1230, 0, kT));
  EXPECT_FALSE(t.Observe(kAddr, 0x1231, 1, kT));
  EXPECT_FALSE(t.Observe("02:00:00:00:00:02", 0x1230, 1, kT));
  EXPECT_TRUE(t.Observe(kAddr, 0x1230, 1, kT));
  EXPECT_EQ(t.Size(), 3U);
}

std::string AddrOf(std::size_t i) {
  return fmt::format("02:00:00:{:02x}:{:02x}:{:02x}", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
}

TEST(Dedupe, SweepStartsAtThresholdAndKeepsYoungKeys) {
  Tracker t;
  for (std::size_t i = 0; i + 2 < kSweepThreshold; ++i) {
    t.Observe(AddrOf(i), 0, 0, kT);
  }
  // Below the threshold old keys stay, however old.
  EXPECT_FALSE(t.Observe(AddrOf(kSweepThreshold - 2), 0, 0, kT + 100));
  EXPECT_EQ(t.Size(), kSweepThreshold - 1);

  // The key that reaches the threshold sweeps every key older than the window.
  EXPECT_FALSE(t.Observe(AddrOf(kSweepThreshold - 1), 0, 0, kT + 100.1));
  EXPECT_EQ(t.Size(), 2U);
  // The young ones survive and still suppress copies from other radios.
  EXPECT_TRUE(t.Observe(AddrOf(kSweepThreshold - 2), 0, 1, kT + 100.2));
}

TEST(Dedupe, SweepSparesKeysInsideWindowAndComesBackOnceTheFilterDoubled) {
  Tracker t;
  for (std::size_t i = 0; i < kSweepThreshold + 10; ++i) {
    t.Observe(AddrOf(i), 0, 0, kT);
  }
  EXPECT_EQ(t.Size(), kSweepThreshold + 10);
  EXPECT_TRUE(t.Observe(AddrOf(0), 0, 1, kT + 0.25));
  // A duplicate answer stores nothing and so does not sweep.
  EXPECT_EQ(t.Size(), kSweepThreshold + 10);

  // The keys of kT are past the window now, but stay until the filter has
  // doubled since the sweep that spared them; they answer as absent keys.
  std::size_t fresh = kSweepThreshold + 10;
  while (t.Size() < 2 * kSweepThreshold - 1) {
    EXPECT_FALSE(t.Observe(AddrOf(fresh++), 0, 0, kT + 0.26));
  }
  EXPECT_FALSE(t.Observe(AddrOf(1), 0, 1, kT + 0.26));
  EXPECT_EQ(t.Size(), 2 * kSweepThreshold - 1);
  EXPECT_FALSE(t.Observe(AddrOf(fresh++), 0, 0, kT + 0.26));
  EXPECT_EQ(t.Size(), fresh - kSweepThreshold - 10 + 1);  // the young keys and AddrOf(1)
}

}  // namespace
}  // namespace marram::dedupe
