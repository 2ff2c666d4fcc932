/*
 * Checks the device commands in both directions from one table: builders must produce a frame that
 * decodes to the listed payload, and parsing that payload must give back the listed command.
 * Further tests cover what the table cannot: a channel list too long for its count, relayed frames
 * surrounded by noise, and payloads that are too short or of another type.
 */
#include "proto/commands.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hex_bytes.h"

namespace marram::proto {
namespace {

// Every builder's frame, the payload it must carry, and what a device-side
// receiver parses back out of it.
struct CommandCase {
  std::string name;
  Bytes frame;
  std::uint8_t type;
  Bytes payload;
  Command parsed;
};

// Numbers wider than a byte go low byte first: 300 is 2C 01. A channel set is a count, three bytes
// per reference and a 16-bit number. A relay payload is one leading byte followed by a complete
// encoded frame, with its own sync bytes and CRC.
std::vector<CommandCase> CommandCases() {
  const std::vector<ChannelRef> twoChannels = {{0, 1, 0}, {0, 6, 1}};
  return {
      {"set channel", CmdSetChannelMsg({1, 36, 1}), CMD_SET_CHANNEL, HexBytes("01 24 01"), SetChannelCmd{{1, 36, 1}}},
      {"start", CmdStartMsg(), CMD_START, {}, StartCmd{}},
      {"stop", CmdStopMsg(), CMD_STOP, {}, StopCmd{}},
      {"empty channel set", CmdSetChannelSetMsg({}, 250), CMD_SET_CHANNEL_SET, HexBytes("00 FA 00"),
       SetChannelSetCmd{{}, 250}},
      {"channel set", CmdSetChannelSetMsg(twoChannels, 100), CMD_SET_CHANNEL_SET,
       HexBytes("02 00 01 00 00 06 01 64 00"), SetChannelSetCmd{twoChannels, 100}},
      {"ota begin", CmdOtaBeginMsg(2, 300, 0x44332211), CMD_OTA_BEGIN, HexBytes("02 2C 01 00 00 11 22 33 44"),
       OtaBeginCmd{2, 300, 0x44332211}},
      {"ota data", CmdOtaDataMsg(1, 0x0200, HexBytes("AA BB")), CMD_OTA_DATA, HexBytes("01 00 02 00 00 AA BB"),
       OtaDataCmd{1, 0x0200, HexBytes("AA BB")}},
      {"ota end", CmdOtaEndMsg(2), CMD_OTA_END, HexBytes("02"), OtaEndCmd{2}},
      {"ota abort", CmdOtaAbortMsg(3), CMD_OTA_ABORT, HexBytes("03"), OtaAbortCmd{3}},
      {"relay", CmdSatRelayMsg(3, CmdStopMsg()), CMD_SAT_RELAY, HexBytes("03 5A BE 02 84 00 00 32 8E"),
       SatRelayCmd{3, {Frame{CMD_STOP, {}}}}},
      {"get caps", CmdGetCapsMsg(), CMD_GET_CAPS, {}, GetCapsCmd{}},
  };
}

TEST(Commands, BuildersWriteTheirPayloads) {
  for (const CommandCase& c : CommandCases()) {
    // Each case gets a fresh decoder, so no bytes carry over, and the match demands exactly one
    // frame.
    EXPECT_THAT(StreamDecoder().Feed(c.frame), ::testing::ElementsAre(Frame{c.type, c.payload})) << c.name;
  }
}

TEST(Commands, ParseCommandReadsWhatTheBuildersWrite) {
  for (const CommandCase& c : CommandCases()) {
    EXPECT_EQ(ParseCommand(c.type, c.payload), c.parsed) << c.name;
  }
}

TEST(Commands, ChannelSetIsCutToWhatItsCountCanSay) {
  std::vector<ChannelRef> channels;
  channels.reserve(300);
  // 300 references are more than a one-byte count can express; the channel number wraps to 0 at
  // 256.
  for (int i = 0; i < 300; ++i) {
    channels.push_back({static_cast<std::uint8_t>(i % 3), static_cast<std::uint8_t>(i), 0});
  }
  const std::vector<Frame> frames = StreamDecoder().Feed(CmdSetChannelSetMsg(channels, 0x1F4));
  ASSERT_EQ(frames.size(), 1U);
  // One count byte, three bytes per kept reference and two for the closing number, which must
  // still follow directly after the cut list.
  EXPECT_EQ(frames[0].Payload.size(), 1 + 3 * kMaxChannelSetSize + 2);
  const auto parsed = ParseCommand(frames[0].Type, frames[0].Payload);
  // The cut keeps the beginning of the list in its order and drops the tail.
  const std::vector<ChannelRef> firstChannels(channels.begin(), channels.begin() + kMaxChannelSetSize);
  EXPECT_EQ(parsed, Command(SetChannelSetCmd{firstChannels, 0x1F4}));
}

TEST(Commands, RelayDecodesItsInnerFramesFromNoise) {
  // After the leading 07 come two noise bytes. The second, 5A, looks like the start of a sync
  // pair, so the decoder has to find the real 5A BE right behind it.
  Bytes payload = HexBytes("07 00 5A");
  for (const Bytes& inner : {CmdStartMsg(), CmdSetChannelMsg({0, 11, 0})}) {
    payload.insert(payload.end(), inner.begin(), inner.end());
  }
  EXPECT_EQ(ParseCommand(CMD_SAT_RELAY, payload),
            Command(SatRelayCmd{7, {Frame{CMD_START, {}}, Frame{CMD_SET_CHANNEL, HexBytes("00 0B 00")}}}));
}

TEST(Commands, ShortPayloadsAndOtherTypesYieldNothing) {
  // The command payloads end before their layout does, some by a single byte. The last two entries
  // are long enough, so it is their type that rules them out.
  const std::vector<std::pair<std::uint8_t, Bytes>> cases = {
      {CMD_SET_CHANNEL, HexBytes("01 24")},
      {CMD_SET_CHANNEL_SET, {}},
      {CMD_SET_CHANNEL_SET, HexBytes("02 00 01 00 64 00")},  // count 2, one reference
      {CMD_OTA_BEGIN, HexBytes("02 2C 01 00 00 11 22 33")},
      {CMD_OTA_DATA, HexBytes("01 00 02 00")},
      {CMD_OTA_END, {}},
      {CMD_OTA_ABORT, {}},
      {CMD_SAT_RELAY, {}},
      {MSG_CAPTURED_FRAME, Bytes(64, 0)},
      {0x82, Bytes(64, 0)},
  };
  for (const auto& [type, payload] : cases) {
    EXPECT_EQ(ParseCommand(type, payload), std::nullopt) << int{type} << " with " << payload.size() << " bytes";
  }
}

}  // namespace
}  // namespace marram::proto
