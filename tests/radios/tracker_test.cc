#include "radios/tracker.h"

#include <gtest/gtest.h>

namespace marram::radios {
namespace {

// A tracker whose clock the test sets.
class TrackerTest : public ::testing::Test {
 protected:
  double now_ = 1000.0;
  Tracker tracker_{[this] { return now_; }};

  Radio Only() {
    const auto list = tracker_.List();
    EXPECT_EQ(list.size(), 1U);
    return list.empty() ? Radio{} : list.front();
  }
};

proto::RadioCaps Caps(std::uint8_t radioID) {
  return proto::RadioCaps{
      .RadioID = radioID, .BandMask = 0x03, .Features = 0x01, .HwID = 7, .MaxTxDBm = -3, .FWMajor = 2, .FWMinor = 5};
}

proto::StatusReport StatusReport(std::uint8_t radioID) {
  return proto::StatusReport{.RadioID = radioID,
                             .Mode = 1,
                             .Ch = {.Band = 1, .Channel = 36, .Width = 2},
                             .Country = "DE",
                             .HopCount = 4,
                             .HopDwellMs = 250,
                             .UptimeS = 99,
                             .Captured = 1234};
}

TEST_F(TrackerTest, CapabilityReportCreatesRadio) {
  tracker_.SetCaps("/dev/ttyACM0", Caps(2));
  const Radio r = Only();
  EXPECT_EQ(r.RadioID, 2);
  EXPECT_EQ(r.Port, "/dev/ttyACM0");
  EXPECT_EQ(r.BandMask, 0x03);
  EXPECT_EQ(r.Features, 0x01);
  EXPECT_EQ(r.HwID, 7);
  EXPECT_EQ(r.MaxTxDBm, -3);
  EXPECT_EQ(r.FWMajor, 2);
  EXPECT_EQ(r.FWMinor, 5);
  EXPECT_TRUE(r.HasCaps);
  EXPECT_EQ(r.Mode, -1);
  EXPECT_EQ(r.Band, -1);
  EXPECT_EQ(r.Channel, -1);
  EXPECT_EQ(r.Frames, 0);
  EXPECT_EQ(r.LastSeen, 1000.0);
  EXPECT_TRUE(tracker_.HasCaps(2));
  EXPECT_FALSE(tracker_.HasCaps(1));
}

TEST_F(TrackerTest, StatusAfterCapsKeepsCapabilities) {
  tracker_.SetCaps("/dev/ttyACM0", Caps(0));
  now_ = 1001.5;
  tracker_.SetStatus("/dev/ttyACM1", StatusReport(0));
  const Radio r = Only();
  EXPECT_TRUE(r.HasCaps);
  EXPECT_EQ(r.BandMask, 0x03);
  EXPECT_EQ(r.FWMajor, 2);
  EXPECT_EQ(r.Port, "/dev/ttyACM1");
  EXPECT_EQ(r.Mode, 1);
  EXPECT_EQ(r.Band, 1);
  EXPECT_EQ(r.Channel, 36);
  EXPECT_EQ(r.Width, 2);
  EXPECT_EQ(r.HopCount, 4);
  EXPECT_EQ(r.HopDwellMs, 250);
  EXPECT_EQ(r.LastSeen, 1001.5);
}

TEST_F(TrackerTest, FramePortSticksUntilReport) {
  tracker_.SawFrame("/dev/ttyACM0", 1);
  Radio r = Only();
  EXPECT_EQ(r.Port, "/dev/ttyACM0");
  EXPECT_EQ(r.Frames, 1);
  EXPECT_FALSE(r.HasCaps);
  EXPECT_EQ(r.Mode, -1);

  now_ = 1002;
  tracker_.SawFrame("/dev/ttyACM9", 1);
  r = Only();
  EXPECT_EQ(r.Port, "/dev/ttyACM0");
  EXPECT_EQ(r.Frames, 2);
  EXPECT_EQ(r.LastSeen, 1002);

  tracker_.SetStatus("/dev/ttyACM9", StatusReport(1));
  EXPECT_EQ(Only().Port, "/dev/ttyACM9");
  tracker_.SetCaps("/dev/ttyACM3", Caps(1));
  r = Only();
  EXPECT_EQ(r.Port, "/dev/ttyACM3");
  EXPECT_EQ(r.Frames, 2);
}

TEST_F(TrackerTest, RoleForSilentRadio) {
  tracker_.SetRole(3, "wids");
  const Radio r = Only();
  EXPECT_EQ(r.RadioID, 3);
  EXPECT_EQ(r.Port, "");
  EXPECT_EQ(r.LastSeen, 0);
  EXPECT_EQ(r.Role, "wids");
  EXPECT_FALSE(r.HasCaps);
  EXPECT_EQ(r.Band, -1);

  // Reports keep the role; a new role does not touch LastSeen.
  tracker_.SetCaps("/dev/ttyACM0", Caps(3));
  now_ = 2000;
  tracker_.SetRole(3, "idle");
  EXPECT_EQ(Only().Role, "idle");
  EXPECT_EQ(Only().LastSeen, 1000);
}

TEST_F(TrackerTest, ListSortedAndDetached) {
  tracker_.SawFrame("a", 3);
  tracker_.SawFrame("a", 0);
  tracker_.SawFrame("a", 1);
  auto list = tracker_.List();
  ASSERT_EQ(list.size(), 3U);
  EXPECT_EQ(list[0].RadioID, 0);
  EXPECT_EQ(list[1].RadioID, 1);
  EXPECT_EQ(list[2].RadioID, 3);

  tracker_.SawFrame("a", 0);
  EXPECT_EQ(list[0].Frames, 1);
  EXPECT_EQ(tracker_.List()[0].Frames, 2);
}

}  // namespace
}  // namespace marram::radios
