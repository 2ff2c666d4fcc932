#include "incidents/cloned_ap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "forged_bssid.h"

namespace marram::incidents {
namespace {

constexpr std::string_view kAP = "00:11:22:33:44:55";

// A device beaconing as kAP: its TSF counts from `boot` (host time); its
// beacons reach the host `lag` seconds after they are sent.
struct Device {
  double boot;
  double lag = 0;
};

struct Beacon {
  double arrival;
  std::uint64_t tsf;
};

// `device`'s beacons sent every 0.1 s from `first` to `last`.
std::vector<Beacon> beacons(Device device, double first, double last) {
  std::vector<Beacon> out;
  for (int i = 0; first + i * 0.1 <= last + 1e-9; ++i) {
    const double sent = first + i * 0.1;
    out.push_back({sent + device.lag, static_cast<std::uint64_t>(std::llround((sent - device.boot) * 1e6))});
  }
  return out;
}

std::vector<Beacon> operator+(std::vector<Beacon> a, const std::vector<Beacon>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Feeds the beacons to `t` as kAP's, in order of arrival; the verdicts.
std::vector<FloodVerdict> feed(ClonedAPTracker& t, std::vector<Beacon> all) {
  std::ranges::stable_sort(all, {}, &Beacon::arrival);
  std::vector<FloodVerdict> out;
  out.reserve(all.size());
  for (const Beacon& b : all) {
    out.push_back(t.Observe(kAP, b.tsf, b.arrival));
  }
  return out;
}

constexpr Device kReal{-1000};
constexpr Device kClone{-50};

TEST(ClonedAPTracker, TwoTimelinesGoingOnTogetherFire) {
  struct Case {
    std::string_view name;
    std::vector<Beacon> beacons;
    int firings;
    int count;  // of the first firing, else the largest
  };
  const Case cases[] = {
      {"five of the clone's", beacons(kReal, 0, 10) + beacons(kClone, 5.05, 5.45), 1, kClonedMinBeacons},
      {"four of the clone's", beacons(kReal, 0, 10) + beacons(kClone, 5.05, 5.35), 0, kClonedMinBeacons - 1},
      {"the clone's first exactly a window old",
       beacons(kReal, -4.95, 20) + beacons(kClone, 0, 0) + beacons(kClone, 9.7, 9.9) +
           beacons(kClone, kClonedWindowS, kClonedWindowS),
       1, kClonedMinBeacons},
      {"the clone's first just over a window old",
       beacons(kReal, -4.95, 20) + beacons(kClone, 0, 0) + beacons(kClone, 9.7, 9.9) +
           beacons(kClone, kClonedWindowS + 0.01, kClonedWindowS + 0.01),
       0, kClonedMinBeacons - 1},
      {"a clone that stays", beacons(kReal, 0, 100) + beacons(kClone, 0.05, 100.05), 1, kClonedMinBeacons},
  };
  for (const Case& c : cases) {
    ClonedAPTracker t;
    const std::vector<FloodVerdict> verdicts = feed(t, c.beacons);
    const auto fired = std::ranges::find_if(verdicts, &FloodVerdict::Fired);
    EXPECT_EQ(std::ranges::count_if(verdicts, &FloodVerdict::Fired), c.firings) << c.name;
    EXPECT_EQ(fired != verdicts.end() ? fired->Count : std::ranges::max(verdicts, {}, &FloodVerdict::Count).Count,
              c.count)
        << c.name;
  }
}

TEST(ClonedAPTracker, BeaconsAsFastAsTheyComeKeepTheirTimelinesShort) {
  // Two clocks a thousand beacons a second each: a timeline keeps only its
  // latest beacons, so the count, and the work a beacon costs, stay bounded.
  ClonedAPTracker t;
  int firings = 0;
  int largest = 0;
  for (int i = 0; i < 2000; ++i) {
    const double now = i * 0.001;
    for (const Device device : {kReal, kClone}) {
      const FloodVerdict v = t.Observe(kAP, static_cast<std::uint64_t>(std::llround((now - device.boot) * 1e6)), now);
      firings += v.Fired ? 1 : 0;
      largest = std::max(largest, v.Count);
    }
  }
  EXPECT_EQ(firings, 1);
  EXPECT_EQ(largest, static_cast<int>(kClonedBeaconsKept));
}

TEST(ClonedAPTracker, LookAlikesNeverFire) {
  // The access point reboots at 10 s: its TSF starts again from zero.
  constexpr Device kRebooted{10};
  constexpr Device kRealLate{-1000, 2};
  struct Case {
    std::string_view name;
    std::vector<Beacon> beacons;
  };
  const Case cases[] = {
      {"one access point", beacons(kReal, 0, 30)},
      {"a reboot", beacons(kReal, 0, 9.9) + beacons(kRebooted, 10.2, 30)},
      {"a reboot without a gap", beacons(kReal, 0, 9.9) + beacons(kRebooted, 10, 30)},
      {"a reboot heard by a second radio 2 s behind, which was heard first",
       beacons(kRealLate, -5, 9.9) + beacons(kReal, 0, 9.9) + beacons(kRebooted, 10, 30) +
           beacons({kRebooted.boot, 2}, 10, 30)},
      {"a second radio 2 s behind", beacons(kReal, 0, 30) + beacons(kRealLate, 0, 30)},
      {"beacons late under load by 2 s for a while",
       beacons(kReal, 0, 4.9) + beacons(kRealLate, 5, 14.9) + beacons(kReal, 15, 30)},
  };
  for (const Case& c : cases) {
    ClonedAPTracker t;
    for (const FloodVerdict& v : feed(t, c.beacons)) {
      ASSERT_FALSE(v.Fired) << c.name;
    }
  }
}

TEST(ClonedAPTracker, OneFiringPerCooldown) {
  ClonedAPTracker t;
  std::vector<Beacon> all = beacons(kReal, 0, 700) + beacons(kClone, 0.05, 700.05);
  std::ranges::stable_sort(all, {}, &Beacon::arrival);
  std::vector<double> firings;
  for (const Beacon& b : all) {
    if (t.Observe(kAP, b.tsf, b.arrival).Fired) {
      firings.push_back(b.arrival);
    }
  }
  ASSERT_EQ(firings.size(), 3U);
  EXPECT_NEAR(firings[1] - firings[0], kClonedCooldownS, 0.1);
  EXPECT_NEAR(firings[2] - firings[1], kClonedCooldownS, 0.1);
}

TEST(ClonedAPTracker, EmptyBSSIDIgnored) {
  ClonedAPTracker t;
  EXPECT_EQ(t.Observe("", 1, 0), FloodVerdict{});
  EXPECT_EQ(t.Tracked(), 0U);
}

TEST(ClonedAPTracker, ForgedAddressesStayBoundedAndTheAPStaysKnown) {
  ClonedAPTracker t;
  double now = 0;
  // 1,000 forged beacons a second from ever new addresses, for 100 s; the
  // access point beacons ten times a second.
  for (int i = 0; i < 100'000; ++i) {
    now += 0.001;
    t.Observe(testing::ForgedBSSID(i), static_cast<std::uint64_t>(i), now);
    if (i % 100 == 0) {
      ASSERT_FALSE(t.Observe(kAP, static_cast<std::uint64_t>((now - kReal.boot) * 1e6), now).Fired);
    }
  }
  // About 1,000 addresses heard once within kClonedOneOffS at a time; the
  // sweep lets the map double.
  EXPECT_LE(t.Tracked(), 2500U);
  // A clone appears.
  const std::vector<FloodVerdict> verdicts = feed(t, beacons(kReal, now, now + 1) + beacons(kClone, now, now + 1));
  EXPECT_TRUE(std::ranges::any_of(verdicts, &FloodVerdict::Fired));
}

}  // namespace
}  // namespace marram::incidents
