/*
 * Drives a Tracker through the reports, frames, roles and link changes it can be told of, and
 * reads the outcome back through List. The tracker keeps one record per radio id, created by
 * whichever call names that id first, and later calls update their own part of it. Time comes from
 * a clock the fixture owns, so LastSeen and LastReport can be compared exactly. The link tests
 * also depend on the port that each record currently carries.
 */
#include "radios/tracker.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace marram::radios {
namespace {

// A tracker whose clock the test sets.
class TrackerTest : public ::testing::Test {
 protected:
  double now_ = 1000.0;
  // The lambda reads now_ each time it is called, so a test moves time by assigning now_ before
  // the next tracker call.
  Tracker tracker_{[this] { return now_; }};

  // Fits tests with a single radio. An empty list fails the expectation but still returns a
  // default Radio, since calling front on an empty vector is undefined.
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
                             .Captured = 1234,
                             .DroppedCRC = 5,
                             .DroppedBuf = 6};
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
  // A capability report counts as hearing the radio, so LastSeen moves, but LastReport waits for a
  // status report and stays 0.
  EXPECT_EQ(r.LastReport, 0);
  EXPECT_TRUE(r.LinkUp);
  EXPECT_TRUE(tracker_.HasCaps(2));
  EXPECT_FALSE(tracker_.HasCaps(1));
}

TEST_F(TrackerTest, StatusAfterCapsKeepsCapabilities) {
  tracker_.SetCaps("/dev/ttyACM0", Caps(0));
  now_ = 1001.5;
  // Sent from another port on purpose: the port must follow the report while the capability fields
  // set earlier survive it.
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
  EXPECT_EQ(r.UptimeS, 99U);
  EXPECT_EQ(r.RadioCaptured, 1234U);
  EXPECT_EQ(r.RadioDroppedCRC, 5U);
  EXPECT_EQ(r.RadioDroppedBuf, 6U);
  EXPECT_EQ(r.LastReport, 1001.5);

  // Only a status report moves the radio's own counters and LastReport.
  now_ = 1003;
  tracker_.SawFrame("/dev/ttyACM1", 0);
  tracker_.SetCaps("/dev/ttyACM1", Caps(0));
  EXPECT_EQ(Only().LastSeen, 1003);
  EXPECT_EQ(Only().LastReport, 1001.5);
  EXPECT_EQ(Only().RadioCaptured, 1234U);
}

TEST_F(TrackerTest, FramePortSticksUntilReport) {
  tracker_.SawFrame("/dev/ttyACM0", 1);
  Radio r = Only();
  EXPECT_EQ(r.Port, "/dev/ttyACM0");
  EXPECT_EQ(r.Frames, 1);
  EXPECT_FALSE(r.HasCaps);
  EXPECT_EQ(r.Mode, -1);

  now_ = 1002;
  // A frame from a second port is counted and moves LastSeen, yet leaves Port alone. Only a report
  // may move a radio that already has a port.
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
  // Still 2: the status and capability reports above moved the port without being counted as
  // frames.
  EXPECT_EQ(r.Frames, 2);
}

TEST_F(TrackerTest, RoleForSilentRadio) {
  // Naming a role is enough to create the record, with no port and a LastSeen of 0 because nothing
  // was heard yet.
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
  // 1000 is the clock at the time of SetCaps; the role set at 2000 left it alone.
  EXPECT_EQ(Only().LastSeen, 1000);
}

// The radios of a lost port go down together, those of other ports stay up,
// and the port coming back brings them up again.
TEST_F(TrackerTest, LinkFollowsThePortEachRadioWasLastHeardOn) {
  const auto linkOf = [this] {
    std::map<int, bool> up;
    for (const Radio& r : tracker_.List()) {
      up[r.RadioID] = r.LinkUp;
    }
    return up;
  };
  const auto ids = [](const std::vector<Radio>& radios) {
    std::vector<int> out;
    out.reserve(radios.size());
    for (const Radio& r : radios) {
      out.push_back(r.RadioID);
    }
    return out;
  };
  tracker_.SetStatus("/dev/ttyACM0", StatusReport(0));
  tracker_.SetCaps("/dev/ttyACM0", Caps(1));
  tracker_.SawFrame("/dev/ttyACM1", 2);
  tracker_.SetRole(3, "wids");  // heard on no port
  EXPECT_EQ(linkOf(), (std::map<int, bool>{{0, true}, {1, true}, {2, true}, {3, false}}));

  // SetLink returns the radios whose state it changed, in id order and already carrying the new
  // state. Radio 2 is on another port and radio 3 on none, so neither is listed.
  const std::vector<Radio> lost = tracker_.SetLink("/dev/ttyACM0", false);
  EXPECT_EQ(ids(lost), (std::vector<int>{0, 1}));
  ASSERT_EQ(lost.size(), 2U);
  EXPECT_FALSE(lost[0].LinkUp);
  EXPECT_EQ(linkOf(), (std::map<int, bool>{{0, false}, {1, false}, {2, true}, {3, false}}));
  // Repeating a known state changes no radio, and neither does a port that no radio was heard on,
  // so both give an empty list.
  EXPECT_TRUE(tracker_.SetLink("/dev/ttyACM0", false).empty());
  EXPECT_TRUE(tracker_.SetLink("/dev/ttyUSB7", true).empty());

  // A report read before the loss and handled after it changes nothing; a
  // radio first heard on the lost port is down; one heard on another port
  // is up there.
  tracker_.SetStatus("/dev/ttyACM0", StatusReport(0));
  tracker_.SawFrame("/dev/ttyACM0", 4);
  // This report moves radio 1 to a port that is up. From here on it follows ttyACM1, which is why
  // the return of ttyACM0 below lists 0 and 4 but not 1.
  tracker_.SetStatus("/dev/ttyACM1", StatusReport(1));
  EXPECT_EQ(linkOf(), (std::map<int, bool>{{0, false}, {1, true}, {2, true}, {3, false}, {4, false}}));

  EXPECT_EQ(ids(tracker_.SetLink("/dev/ttyACM0", true)), (std::vector<int>{0, 4}));
  EXPECT_EQ(linkOf(), (std::map<int, bool>{{0, true}, {1, true}, {2, true}, {3, false}, {4, true}}));
  // Radio 1 now goes down with radio 2, which shows that its move to this port lasted.
  EXPECT_EQ(ids(tracker_.SetLink("/dev/ttyACM1", false)), (std::vector<int>{1, 2}));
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

  // The list taken earlier is a snapshot: it keeps the count of 1 while a fresh List shows 2.
  tracker_.SawFrame("a", 0);
  EXPECT_EQ(list[0].Frames, 1);
  EXPECT_EQ(tracker_.List()[0].Frames, 2);
}

}  // namespace
}  // namespace marram::radios
