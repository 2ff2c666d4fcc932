#include "dedupe/tracker.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace marram::dedupe {
namespace {

constexpr MacBytes kAddr = {0x02, 0, 0, 0, 0, 0x01};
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
  EXPECT_FALSE(t.Observe({0x02, 0, 0, 0, 0, 0x02}, 0x1230, 1, kT));
  EXPECT_TRUE(t.Observe(kAddr, 0x1230, 1, kT));
  EXPECT_EQ(t.Size(), 3U);
}

MacBytes AddrOf(std::size_t i) {
  return {0x02,
          0,
          0,
          static_cast<std::uint8_t>(i >> 16U),
          static_cast<std::uint8_t>(i >> 8U),
          static_cast<std::uint8_t>(i)};
}

// Keys are kept for two generations of one window each: enough for every
// verdict, and no more, so memory follows the last two windows' keys.
TEST(Dedupe, KeysAreForgottenOnlyOnceOlderThanTheWindow) {
  constexpr std::size_t kKeys = 5000;  // several times the table's first size
  Tracker t;
  for (std::size_t i = 0; i < kKeys; ++i) {
    ASSERT_FALSE(t.Observe(AddrOf(i), 0, 0, kT));
  }
  EXPECT_EQ(t.Size(), kKeys);
  for (std::size_t i = 0; i < kKeys; ++i) {
    ASSERT_TRUE(t.Observe(AddrOf(i), 0, 1, kT + 0.25)) << "key " << i;
  }

  // A generation later the keys of kT are still held but past the window.
  EXPECT_FALSE(t.Observe(AddrOf(kKeys), 0, 0, kT + 0.3));
  EXPECT_EQ(t.Size(), kKeys + 1);
  EXPECT_FALSE(t.Observe(AddrOf(1), 0, 1, kT + 0.3));
  EXPECT_TRUE(t.Observe(AddrOf(kKeys), 0, 1, kT + 0.5));

  // Another generation on, only the keys seen since kT + 0.3 remain, and
  // those young enough still suppress copies from other radios.
  EXPECT_FALSE(t.Observe(AddrOf(kKeys + 1), 0, 0, kT + 0.45));
  EXPECT_FALSE(t.Observe(AddrOf(kKeys + 2), 0, 0, kT + 0.56));
  EXPECT_EQ(t.Size(), 4U);
  EXPECT_TRUE(t.Observe(AddrOf(kKeys + 1), 0, 1, kT + 0.6));
}

TEST(Dedupe, MemoryFollowsTheRateNotTheFrameCount) {
  // A million distinct keys at 100,000 a second: two windows hold 50,000.
  constexpr double kRate = 100000;
  Tracker t;
  std::size_t most = 0;
  for (std::size_t i = 0; i < 1000000; ++i) {
    t.Observe(AddrOf(i), static_cast<std::uint16_t>(i), 0, kT + static_cast<double>(i) / kRate);
    most = std::max(most, t.Size());
  }
  EXPECT_LE(most, static_cast<std::size_t>(2 * kDefaultWindowS * kRate) + 2);
}

}  // namespace
}  // namespace marram::dedupe
