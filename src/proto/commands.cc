/*
 * Builds host command frames and reads their payloads back into typed commands. The builders give
 * FrameWriter the payload size first and then append the fields in wire order, while ParseCommand
 * picks the layout by type and checks the length before it loads a field. A layout change must be
 * made on both sides, at the same offsets.
 */
#include "proto/commands.h"

#include <algorithm>

#include "proto/wire.h"

namespace marram::proto {

using wire::FrameWriter;
using wire::LoadChannel;
using wire::LoadLE;

namespace {

constexpr std::size_t kChannelRefSize = 3;
// Target radio id and a 32-bit value: the fixed part of OTA begin and data.
constexpr std::size_t kOtaHeaderSize = 5;

Bytes targetOnly(std::uint8_t type, std::uint8_t target) {
  return FrameWriter(type, 1).U8(target).Finish();
}

std::optional<Command> parseChannelSet(ByteView p) {
  if (p.empty()) {
    return std::nullopt;
  }
  const std::size_t count = p[0];
  // The dwell time follows the list: two channels put it at 1 + 2 * 3 = 7, so the payload needs at
  // least 9 bytes. The count comes from the payload itself and may promise more than is there,
  // hence the check before anything is loaded.
  const std::size_t dwellAt = 1 + count * kChannelRefSize;
  if (p.size() < dwellAt + 2) {
    return std::nullopt;
  }
  SetChannelSetCmd cmd{.Channels = {}, .DwellMs = LoadLE<std::uint16_t>(p, dwellAt)};
  cmd.Channels.reserve(count);
  for (std::size_t at = 1; at < dwellAt; at += kChannelRefSize) {
    cmd.Channels.push_back(LoadChannel(p, at));
  }
  return cmd;
}

template <typename TargetCmd>
std::optional<Command> parseTargetOnly(ByteView p) {
  if (p.empty()) {
    return std::nullopt;
  }
  return TargetCmd{p[0]};
}

}  // namespace

Bytes CmdSetChannelMsg(ChannelRef ch) {
  return FrameWriter(CMD_SET_CHANNEL, kChannelRefSize).Channel(ch).Finish();
}

Bytes CmdStartMsg() {
  return Encode(CMD_START, {});
}

Bytes CmdStopMsg() {
  return Encode(CMD_STOP, {});
}

Bytes CmdSetChannelSetMsg(std::span<const ChannelRef> channels, std::uint16_t dwellMs) {
  // Cutting the list first keeps the count within its byte: 300 channels go out as 255, where the
  // cast alone would write 44 ahead of 300 entries.
  const auto sent = channels.first(std::min(channels.size(), kMaxChannelSetSize));
  FrameWriter frame(CMD_SET_CHANNEL_SET, 1 + sent.size() * kChannelRefSize + 2);
  frame.U8(static_cast<std::uint8_t>(sent.size()));
  for (const ChannelRef& ch : sent) {
    frame.Channel(ch);
  }
  return frame.LE(dwellMs).Finish();
}

Bytes CmdOtaBeginMsg(std::uint8_t target, std::uint32_t imageSize, std::uint32_t imageCRC32) {
  return FrameWriter(CMD_OTA_BEGIN, kOtaHeaderSize + 4).U8(target).LE(imageSize).LE(imageCRC32).Finish();
}

Bytes CmdOtaDataMsg(std::uint8_t target, std::uint32_t offset, ByteView chunk) {
  return FrameWriter(CMD_OTA_DATA, kOtaHeaderSize + chunk.size()).U8(target).LE(offset).Append(chunk).Finish();
}

Bytes CmdOtaEndMsg(std::uint8_t target) {
  return targetOnly(CMD_OTA_END, target);
}

Bytes CmdOtaAbortMsg(std::uint8_t target) {
  return targetOnly(CMD_OTA_ABORT, target);
}

Bytes CmdSatRelayMsg(std::uint8_t radioID, ByteView innerFrame) {
  return FrameWriter(CMD_SAT_RELAY, 1 + innerFrame.size()).U8(radioID).Append(innerFrame).Finish();
}

Bytes CmdGetCapsMsg() {
  return Encode(CMD_GET_CAPS, {});
}

std::optional<Command> ParseCommand(std::uint8_t type, ByteView p) {
  switch (type) {
    case CMD_SET_CHANNEL:
      if (p.size() < kChannelRefSize) {
        return std::nullopt;
      }
      return SetChannelCmd{LoadChannel(p, 0)};
    case CMD_START:
      return StartCmd{};
    case CMD_STOP:
      return StopCmd{};
    case CMD_SET_CHANNEL_SET:
      return parseChannelSet(p);
    case CMD_OTA_BEGIN:
      // The fixed part covers the target and the image size; the 4 bytes more are the CRC, read at
      // offset 5.
      if (p.size() < kOtaHeaderSize + 4) {
        return std::nullopt;
      }
      return OtaBeginCmd{p[0], LoadLE<std::uint32_t>(p, 1), LoadLE<std::uint32_t>(p, 5)};
    case CMD_OTA_DATA: {
      if (p.size() < kOtaHeaderSize) {
        return std::nullopt;
      }
      const ByteView chunk = p.subspan(kOtaHeaderSize);
      // The chunk is copied out of the payload view; a payload of exactly 5 bytes gives an empty
      // chunk.
      return OtaDataCmd{p[0], LoadLE<std::uint32_t>(p, 1), Bytes(chunk.begin(), chunk.end())};
    }
    case CMD_OTA_END:
      return parseTargetOnly<OtaEndCmd>(p);
    case CMD_OTA_ABORT:
      return parseTargetOnly<OtaAbortCmd>(p);
    case CMD_SAT_RELAY:
      if (p.empty()) {
        return std::nullopt;
      }
      // Each relay command gets a new decoder, so an inner frame cut off here is not completed by
      // the bytes of a later command.
      return SatRelayCmd{p[0], StreamDecoder().Feed(p.subspan(1))};
    case CMD_GET_CAPS:
      return GetCapsCmd{};
    default:
      return std::nullopt;
  }
}

}  // namespace marram::proto
