#include "decode/channel_switch.h"

#include <cstddef>

namespace marram::decode {
namespace {

constexpr std::size_t kSwitchSize = 3;          // mode, new channel, count
constexpr std::size_t kExtendedSwitchSize = 4;  // mode, new operating class, new channel, count

}  // namespace

std::optional<ChannelSwitch> channelSwitchOf(ByteView payload) {
  if (payload.size() < kSwitchSize) {
    return std::nullopt;
  }
  return ChannelSwitch{.Mode = payload[0], .NewChannel = payload[1], .Count = payload[2]};
}

std::optional<ChannelSwitch> extendedChannelSwitchOf(ByteView payload) {
  if (payload.size() < kExtendedSwitchSize) {
    return std::nullopt;
  }
  return ChannelSwitch{.Mode = payload[0], .NewChannel = payload[2], .Count = payload[3]};
}

std::optional<ChannelSwitch> FindChannelSwitch(const IEList& elements) {
  bool switchSeen = false;
  std::optional<IE> extended;
  for (const IE element : elements) {
    if (element.ID == kElementChannelSwitch && !switchSeen) {
      switchSeen = true;
      if (const auto announced = channelSwitchOf(element.Data)) {
        return announced;
      }
    } else if (element.ID == kElementExtendedChannelSwitch && !extended) {
      extended = element;
    }
  }
  return extended ? extendedChannelSwitchOf(extended->Data) : std::nullopt;
}

}  // namespace marram::decode
