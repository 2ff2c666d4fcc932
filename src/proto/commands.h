#pragma once

// Host commands. One builder per command, each returning the complete frame
// ready to write to a port; and ParseCommand, which a device-side receiver
// (the simulated device, the dongle emulator) applies to the frames written
// to it. A command without a CMD_SAT_RELAY wrapper applies to every radio.
// Everything here is thread-safe.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "proto/frame.h"
#include "proto/messages.h"

namespace marram::proto {

// A CMD_SET_CHANNEL_SET carries its count in one byte.
inline constexpr std::size_t kMaxChannelSetSize = 255;

// Tune to one channel and width and leave hopping.
Bytes CmdSetChannelMsg(ChannelRef ch);
Bytes CmdStartMsg();
Bytes CmdStopMsg();
// Hop the channels in order, dwelling dwellMs on each. Only the first
// kMaxChannelSetSize channels are sent, so that the count byte always
// matches the list that follows it.
Bytes CmdSetChannelSetMsg(std::span<const ChannelRef> channels, std::uint16_t dwellMs);
// imageCRC32: the IEEE CRC-32 of the whole image (Crc32).
Bytes CmdOtaBeginMsg(std::uint8_t target, std::uint32_t imageSize, std::uint32_t imageCRC32);
// REQUIRES: chunk.size() <= kMaxPayloadSize - 5 (image chunks are 512 bytes).
Bytes CmdOtaDataMsg(std::uint8_t target, std::uint32_t offset, ByteView chunk);
Bytes CmdOtaEndMsg(std::uint8_t target);
Bytes CmdOtaAbortMsg(std::uint8_t target);
// Applies innerFrame (a complete frame, such as CmdStopMsg()) to radio
// radioID only. REQUIRES: innerFrame.size() < kMaxPayloadSize.
Bytes CmdSatRelayMsg(std::uint8_t radioID, ByteView innerFrame);
// Every radio answers with MSG_RADIO_CAPS.
Bytes CmdGetCapsMsg();

struct SetChannelCmd {
  ChannelRef Ch;
  bool operator==(const SetChannelCmd&) const = default;
};
struct StartCmd {
  bool operator==(const StartCmd&) const = default;
};
struct StopCmd {
  bool operator==(const StopCmd&) const = default;
};
struct SetChannelSetCmd {
  std::vector<ChannelRef> Channels;
  std::uint16_t DwellMs = 0;
  bool operator==(const SetChannelSetCmd&) const = default;
};
struct OtaBeginCmd {
  std::uint8_t Target = 0;
  std::uint32_t ImageSize = 0;
  std::uint32_t ImageCRC32 = 0;
  bool operator==(const OtaBeginCmd&) const = default;
};
struct OtaDataCmd {
  std::uint8_t Target = 0;
  std::uint32_t Offset = 0;
  Bytes Chunk;
  bool operator==(const OtaDataCmd&) const = default;
};
struct OtaEndCmd {
  std::uint8_t Target = 0;
  bool operator==(const OtaEndCmd&) const = default;
};
struct OtaAbortCmd {
  std::uint8_t Target = 0;
  bool operator==(const OtaAbortCmd&) const = default;
};
// Inner holds the frames that a fresh StreamDecoder finds after the radio
// id. A receiver ignores the whole command when RadioID is above 3.
struct SatRelayCmd {
  std::uint8_t RadioID = 0;
  std::vector<Frame> Inner;
  bool operator==(const SatRelayCmd&) const = default;
};
struct GetCapsCmd {
  bool operator==(const GetCapsCmd&) const = default;
};

using Command = std::variant<SetChannelCmd, StartCmd, StopCmd, SetChannelSetCmd, OtaBeginCmd, OtaDataCmd, OtaEndCmd,
                             OtaAbortCmd, SatRelayCmd, GetCapsCmd>;

// The command in a host frame's payload, or nothing when the type is not a
// command or the payload is shorter than its layout. Like reports, a longer
// payload is read from its prefix; values are not range-checked.
std::optional<Command> ParseCommand(std::uint8_t type, ByteView payload);

}  // namespace marram::proto
