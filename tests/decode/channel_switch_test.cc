/*
 * Checks which announcement is picked when a list of elements holds several, short ones or none.
 * Each case builds bare element bytes with no frame header, parses them with ParseIEs and hands
 * the result to FindChannelSwitch. The outcome is turned into a short string, so one comparison
 * covers the mode, channel, count and absence.
 */
#include "decode/channel_switch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "decode/frame_builder.h"

namespace marram::decode {
namespace {

using testing::FrameBuilder;

// "mode/channel/count", or "none": easy to compare and read.
std::string describe(const std::optional<ChannelSwitch>& announced) {
  if (!announced) {
    return "none";
  }
  return std::to_string(announced->Mode) + "/" + std::to_string(announced->NewChannel) + "/" +
         std::to_string(announced->Count);
}

// Element 37 is preferred wherever it stands, and element 60 is used when the first 37 is missing
// or too short. Just the first of each ID is considered: 37 {1} followed by a whole 37 {1, 6, 6}
// gives "none", with no second try.
TEST(FindChannelSwitch, FirstWholeAnnouncementCSABeforeECSA) {
  struct Case {
    std::string name;
    FrameBuilder elements;
    std::string announced;
  };
  // ECSA payloads: mode, operating class, channel, count.
  const Case cases[] = {
      {"no elements", FrameBuilder(), "none"},
      {"neither element", FrameBuilder().Element(0, "net").Element(3, {6}), "none"},
      {"csa", FrameBuilder().Element(0, "net").Element(37, {1, 36, 10}), "1/36/10"},
      {"csa with trailing bytes", FrameBuilder().Element(37, {0, 6, 3, 0xff}), "0/6/3"},
      {"ecsa", FrameBuilder().Element(60, {1, 115, 44, 7}), "1/44/7"},
      {"csa wins over an earlier ecsa", FrameBuilder().Element(60, {1, 115, 44, 7}).Element(37, {0, 11, 2}), "0/11/2"},
      {"first csa wins", FrameBuilder().Element(37, {0, 1, 1}).Element(37, {1, 6, 6}), "0/1/1"},
      {"short csa falls back to ecsa", FrameBuilder().Element(37, {1, 36}).Element(60, {0, 81, 11, 4}), "0/11/4"},
      {"short csa alone", FrameBuilder().Element(37, {1, 36}), "none"},
      {"only the first csa counts", FrameBuilder().Element(37, {1}).Element(37, {1, 6, 6}), "none"},
      {"short ecsa", FrameBuilder().Element(60, {1, 115, 44}), "none"},
      {"only the first ecsa counts", FrameBuilder().Element(60, {1, 115}).Element(60, {1, 115, 44, 7}), "none"},
  };
  for (const Case& c : cases) {
    const Bytes bytes = c.elements.Build();
    EXPECT_EQ(describe(FindChannelSwitch(ParseIEs(bytes))), c.announced) << c.name;
  }
}

}  // namespace
}  // namespace marram::decode
