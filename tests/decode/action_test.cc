/*
 * Checks that a channel switch announcement is read from the two action frames that can carry one,
 * and that other frames are refused with an exact message. The cases build whole frames field by
 * field. HeaderOf parses the MAC header first, and the parser under test then gets that header
 * along with the same bytes. One table lists what must be read, the other what must fail.
 */
#include "decode/action.h"

#include <gtest/gtest.h>

#include <string>

#include "decode/frame_builder.h"
#include "decode/header_of.h"

namespace marram::decode {
namespace {

using testing::FrameBuilder;
using testing::HeaderOf;
using testing::ManagementHeader;

constexpr MacBytes kAP = {0x24, 0x5a, 0x4c, 0xaa, 0xbb, 0xcc};
constexpr MacBytes kBroadcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// The result stops right after the 24-byte header, so the first two bytes a case appends are the
// category and the action code.
FrameBuilder action(std::uint8_t subtype = kSubtypeAction, std::uint8_t flags = 0) {
  return ManagementHeader(subtype, kBroadcast, kAP, kAP, flags);
}

TEST(ParseChannelSwitchAction, Announcements) {
  struct Case {
    std::string name;
    Bytes mpdu;
    std::uint8_t mode;
    std::uint8_t channel;
    std::uint8_t count;
  };
  // Category 0 with action 4 wraps mode, channel and count in element 37. Category 4 with action 4
  // has no element header and puts an operating class second: {1, 128, 52, 9} reads as mode 1,
  // channel 52, count 9, and the 128 is skipped. Elements that follow either form must not disturb
  // the result.
  const Case cases[] = {
      {"spectrum management csa", action().U8(0).U8(4).Element(37, {1, 149, 3}).Build(), 1, 149, 3},
      {"csa followed by a secondary channel offset",
       action().U8(0).U8(4).Element(37, {0, 40, 8}).Element(62, {1}).Build(), 0, 40, 8},
      {"public ecsa", action().U8(4).U8(4).Raw({1, 128, 52, 9}).Build(), 1, 52, 9},
      {"public ecsa with elements after it", action().U8(4).U8(4).Raw({0, 81, 1, 0}).Element(62, {0}).Build(), 0, 1, 0},
      {"action no ack", action(kSubtypeActionNoAck).U8(4).U8(4).Raw({1, 115, 36, 2}).Build(), 1, 36, 2},
  };
  for (const Case& c : cases) {
    const auto announced = ParseChannelSwitchAction(HeaderOf(c.mpdu), c.mpdu);
    // ASSERT rather than EXPECT, because the lines below read a value that exists only on success.
    ASSERT_TRUE(announced.has_value()) << c.name << ": " << announced.error().Message();
    EXPECT_EQ(announced->Mode, c.mode) << c.name;
    EXPECT_EQ(announced->NewChannel, c.channel) << c.name;
    EXPECT_EQ(announced->Count, c.count) << c.name;
  }
}

TEST(ParseChannelSwitchAction, Errors) {
  struct Case {
    std::string name;
    Bytes mpdu;
    std::string error;
  };
  // Lengths in the messages count from the category byte. The last case has 2 + 3 = 5 bytes where
  // the extended form needs 2 + 4 = 6. An element 37 that is missing, holds two bytes, or declares
  // three and carries two gives one and the same error. The protected frame has an otherwise valid
  // body, so its flag alone must cause the refusal.
  const Case cases[] = {
      {"beacon", testing::BeaconStart(kAP, 0).Element(37, {1, 6, 1}).Build(),
       "decode: not a channel switch action (type=0 subtype=0x8)"},
      {"data frame", FrameBuilder().FC(2, 0, testing::kFromDS).U16(0).Fill(22).U8(0).U8(4).Build(),
       "decode: not a channel switch action (type=2 subtype=0x0)"},
      {"protected", action(kSubtypeAction, testing::kProtected).U8(0).U8(4).Element(37, {1, 6, 1}).Build(),
       "decode: protected action frame"},
      {"no body", action().Build(), "decode: action body too short (0 bytes, need 2)"},
      {"category only", action().U8(0).Build(), "decode: action body too short (1 bytes, need 2)"},
      {"spectrum management measurement request", action().U8(0).U8(0).Fill(6).Build(),
       "decode: not a channel switch action (category=0 action=0)"},
      {"public action other than ecsa", action().U8(4).U8(10).Fill(4).Build(),
       "decode: not a channel switch action (category=4 action=10)"},
      {"block ack category", action().U8(3).U8(4).Fill(4).Build(),
       "decode: not a channel switch action (category=3 action=4)"},
      {"csa action without element", action().U8(0).U8(4).Build(),
       "decode: channel switch action without a whole channel switch element"},
      {"csa action with a short element", action().U8(0).U8(4).Element(37, {1, 6}).Build(),
       "decode: channel switch action without a whole channel switch element"},
      {"csa action with a truncated element", action().U8(0).U8(4).U8(37).U8(3).Raw({1, 6}).Build(),
       "decode: channel switch action without a whole channel switch element"},
      {"ecsa without its count", action().U8(4).U8(4).Raw({1, 128, 52}).Build(),
       "decode: extended channel switch action body too short (5 bytes, need 6)"},
  };
  for (const Case& c : cases) {
    const auto announced = ParseChannelSwitchAction(HeaderOf(c.mpdu), c.mpdu);
    ASSERT_FALSE(announced.has_value()) << c.name;
    EXPECT_EQ(announced.error().Message(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace marram::decode
