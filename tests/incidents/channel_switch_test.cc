/*
 * Feeds a ChannelSwitchTracker scripted beacons and checks its two grounds for firing: plain
 * beacons that keep coming on a channel after an announcement to leave it, and an announced
 * channel outside the country's plan. The first two tests build lists of Frame and pass them
 * through feed(), which gives one verdict per frame; the others call Observe directly. Time is
 * whatever the frame carries, so no test waits. The last tests cover the cooldown and how many
 * addresses the tracker holds.
 */
#include "incidents/channel_switch.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "forged_bssid.h"

namespace marram::incidents {
namespace {

constexpr std::string_view kAP = "00:11:22:33:44:55";

regdomain::Domain unitedStates() {
  return regdomain::Lookup("US").first;
}

// An empty `announced` is a beacon without an announcement; `{}` in a case's list means the same.
struct Frame {
  double at;
  int channel;
  std::optional<int> announced;
  std::uint8_t band = 0;
};

// Announcement-free beacons on `channel` at the given times.
std::vector<Frame> plain(int channel, const std::vector<double>& times) {
  std::vector<Frame> frames;
  frames.reserve(times.size());
  for (double at : times) {
    frames.push_back({at, channel, std::nullopt});
  }
  return frames;
}

// `a` is taken by value so that a piece shared between cases, such as `announce`, stays unchanged
// when a case extends it.
std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Feeds kAP's frames; the verdicts.
std::vector<SwitchVerdict> feed(ChannelSwitchTracker& t, const std::vector<Frame>& frames) {
  std::vector<SwitchVerdict> out;
  out.reserve(frames.size());
  // Nothing sorts the frames here, so a list must already be in time order.
  for (const Frame& f : frames) {
    out.push_back(t.Observe(kAP, f.band, f.channel, f.announced, f.at));
  }
  return out;
}

TEST(ChannelSwitchTracker, PlainBeaconsOnTheChannelBeingLeftFire) {
  const std::vector<Frame> announce{{0, 6, 11}};
  struct Case {
    std::string_view name;
    std::vector<Frame> frames;
    SwitchVerdict want;  // the last frame's; no earlier frame fires
  };
  // A wanted verdict reads: fired, announced channel, whether that is outside the plan, plain
  // beacons counted. The beacons at 1 and 2 still count at 18 because the announcement at 9
  // renewed the window in time; one at 20 comes too late, so the count restarts and the beacon at
  // 21 is the first.
  const Case cases[] = {
      {"third plain beacon within the window", announce + plain(6, {1, 2, 3}), {true, 11, false, 3}},
      {"two are not enough", announce + plain(6, {1, 2}), {false, 11, false, 2}},
      {"third exactly a window after", announce + plain(6, {1, 2, kSwitchWindowS}), {true, 11, false, 3}},
      {"third just after the window", announce + plain(6, {1, 2, kSwitchWindowS + 0.5}), {}},
      {"a forger announcing between the access point's beacons",
       std::vector<Frame>{{0, 6, 11}, {0.1, 6, {}}, {0.2, 6, 11}, {0.3, 6, {}}, {0.4, 6, 11}, {0.5, 6, {}}},
       {true, 11, false, 3}},
      {"the window runs from the latest announcement",
       announce + plain(6, {1, 2}) + std::vector<Frame>{{9, 6, 11}} + plain(6, {18}),
       {true, 11, false, 3}},
      {"an earlier announcement's beacons",
       announce + plain(6, {1, 2}) + std::vector<Frame>{{20, 6, 11}} + plain(6, {21}),
       {false, 11, false, 1}},
      {"beacons on another channel", announce + plain(1, {1, 2, 3}), {false, 11, false, 0}},
      {"beacons on another band",
       announce + std::vector<Frame>{{1, 6, {}, 1}, {2, 6, {}, 1}, {3, 6, {}, 1}},
       {false, 11, false, 0}},
      {"announcing the channel it is on", std::vector<Frame>{{0, 6, 6}} + plain(6, {1, 2, 3}), {false, 6, false, 0}},
      {"beacons but no announcement", plain(6, {1, 2, 3}), {}},
  };
  for (const Case& c : cases) {
    ChannelSwitchTracker t(unitedStates());
    const std::vector<SwitchVerdict> verdicts = feed(t, c.frames);
    for (std::size_t i = 0; i + 1 < verdicts.size(); ++i) {
      EXPECT_FALSE(verdicts[i].Fired) << c.name << " frame " << i;
    }
    EXPECT_EQ(verdicts.back(), c.want) << c.name;
  }
}

TEST(ChannelSwitchTracker, ALegitimateSwitchNeverFires) {
  ChannelSwitchTracker t(unitedStates());
  // Every beacon announces during the countdown on channel 6, then the
  // access point beacons on channel 11 without announcement; a radio left on
  // channel 6 hears nothing more of it. Later it moves back the same way.
  std::vector<Frame> frames;
  double now = 0;
  // `now` lives outside the lambda, so the calls share one clock: the first run covers 0.1 to 1.0
  // s, the second 1.1 to 11.0 s.
  const auto beacon = [&](int count, int channel, std::optional<int> announced) {
    for (int i = 0; i < count; ++i) {
      frames.push_back({now += 0.1, channel, announced});
    }
  };
  beacon(10, 6, 11);
  // These plain beacons are on the channel moved to, not the one being left, so they must not
  // count.
  beacon(100, 11, std::nullopt);
  beacon(10, 11, 6);
  beacon(100, 6, std::nullopt);
  for (const SwitchVerdict& v : feed(t, frames)) {
    EXPECT_FALSE(v.Fired);
  }
}

TEST(ChannelSwitchTracker, AnnouncementsOutsideThePlanFire) {
  struct Case {
    std::string_view name;
    std::string_view country;
    std::uint8_t band;
    int announced;
    SwitchVerdict want;
  };
  // No plain beacon is fed: an announcement outside the plan fires by itself, with a count of 0.
  // The country decides, as channel 13 shows for US and DE. 300 must come back whole; cut to eight
  // bits it would read 44.
  const Case cases[] = {
      {"channel 13 in the US", "US", 0, 13, {true, 13, true, 0}},
      {"channel 14 in the US", "US", 0, 14, {true, 14, true, 0}},
      {"no channel", "US", 0, 0, {true, 0, true, 0}},
      {"a channel number too large for any band", "US", 0, 300, {true, 300, true, 0}},
      {"channel 11 in the US", "US", 0, 11, {false, 11, false, 0}},
      {"channel 13 in Germany", "DE", 0, 13, {false, 13, false, 0}},
      {"a 5 GHz channel on band 1", "US", 1, 165, {false, 165, false, 0}},
  };
  for (const Case& c : cases) {
    ChannelSwitchTracker t(regdomain::Lookup(c.country).first);
    EXPECT_EQ(t.Observe(kAP, c.band, 6, c.announced, 0), c.want) << c.name;
  }
}

TEST(ChannelSwitchTracker, OneFiringPerCooldownPerBSSID) {
  ChannelSwitchTracker t(unitedStates());
  constexpr std::string_view kOther = "00:11:22:33:44:66";
  std::vector<double> firings;
  // An announcement of channel 13 every second, the access point beaconing
  // on meanwhile; another BSSID is attacked once along the way.
  for (int i = 0; i <= 2 * static_cast<int>(kSwitchCooldownS); ++i) {
    if (t.Observe(kAP, 0, 6, 13, i).Fired) {
      firings.push_back(i);
    }
    // By 2.5 s three plain beacons have followed an announcement, enough to fire on their own, but
    // the firing at 0 s silences that ground too.
    EXPECT_FALSE(t.Observe(kAP, 0, 6, std::nullopt, i + 0.5).Fired);
    if (i == 100) {
      EXPECT_TRUE(t.Observe(kOther, 0, 6, 13, i).Fired);
    }
  }
  // The cooldown ends exactly kSwitchCooldownS after a firing, and kOther's firing does not shift
  // kAP's schedule.
  EXPECT_EQ(firings, (std::vector<double>{0, kSwitchCooldownS, 2 * kSwitchCooldownS}));
}

TEST(ChannelSwitchTracker, EmptyBSSIDsAndPlainBeaconsHoldNothing) {
  ChannelSwitchTracker t(unitedStates());
  EXPECT_EQ(t.Observe("", 0, 6, 13, 0), SwitchVerdict{});
  for (int i = 0; i < 1000; ++i) {
    // Only an announcement makes the tracker store an address, so passing access points cost no
    // memory.
    EXPECT_EQ(t.Observe(testing::ForgedBSSID(i), 0, 6, std::nullopt, i * 0.001), SwitchVerdict{});
  }
  EXPECT_EQ(t.Tracked(), 0U);
}

TEST(ChannelSwitchTracker, ForgedAnnouncementsStayBoundedAndTheAttackedAPStaysKnown) {
  ChannelSwitchTracker t(unitedStates());
  // The attacked access point fires first.
  ASSERT_TRUE(t.Observe(kAP, 0, 6, 13, 0).Fired);
  double now = 0;
  // 1,000 announcements of channel 13 a second from ever new addresses, for
  // 100 s, while the forger announces for kAP every 3 s.
  for (int i = 0; i < 100'000; ++i) {
    now += 0.001;
    t.Observe(testing::ForgedBSSID(i), 0, 6, 13, now);
    // kAP is heard again every 3 s. Were its entry swept out with the one-off addresses, its
    // cooldown would be lost and it would fire again here.
    if (i % 3000 == 0) {
      ASSERT_FALSE(t.Observe(kAP, 0, 6, 13, now).Fired) << "still cooling down";
    }
  }
  // About 1,000 addresses heard once within kSwitchOneOffS at a time; the
  // sweep lets the map double.
  EXPECT_LE(t.Tracked(), 2500U);
}

}  // namespace
}  // namespace marram::incidents
