#pragma once

// Channel switch announcements: an access point telling its stations that it
// is about to move to another channel, in a beacon or probe response element
// or in an action frame.
//
// Pure; safe on any number of threads.

#include <cstdint>
#include <optional>

#include "common/bytes.h"
#include "decode/ie.h"

namespace marram::decode {

// A switch as announced. Plain numbers; nothing points into the frame.
struct ChannelSwitch {
  std::uint8_t Mode = 0;        // 1: stations stop transmitting until the switch
  std::uint8_t NewChannel = 0;  // channel number after the switch
  std::uint8_t Count = 0;       // beacon intervals until the switch; 0: any time now
};

// The switch the first Channel Switch Announcement element of `elements`
// announces, else the one of the first Extended Channel Switch Announcement
// element; nothing when neither is there with its fields whole. Bytes past
// the fields are ignored. One walk of the list, no allocation.
std::optional<ChannelSwitch> FindChannelSwitch(const IEList& elements);

// For the decoders: a Channel Switch Announcement element payload (mode,
// new channel, count), and the Extended form (mode, new operating class, new
// channel, count), which the public-action announcement also carries as
// plain fields. Nothing when the payload is shorter than those fields.
std::optional<ChannelSwitch> channelSwitchOf(ByteView payload);
std::optional<ChannelSwitch> extendedChannelSwitchOf(ByteView payload);

}  // namespace marram::decode
