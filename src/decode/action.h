#pragma once

// Action frames that announce a channel switch (channel-switch attacks).
//
// The parser takes the header that ParseMACHeader returned for the same MPDU
// and reads the body from its BodyOffset; a BodyOffset past the end of
// `mpdu` is an empty body, so no input can make it read outside `mpdu`.
// Pure; safe on any number of threads.

#include "common/bytes.h"
#include "common/error.h"
#include "decode/channel_switch.h"
#include "decode/frame.h"

namespace marram::decode {

// The switch an Action (management subtype 13) or Action No Ack frame
// (subtype 14, same body) announces: a spectrum-management Channel Switch
// Announcement, whose Channel Switch Announcement element follows the action
// field, or a public Extended Channel Switch Announcement, whose fields
// follow it directly. Fails for any other frame or action, for a body too
// short for the announcement, and for a protected frame: under management
// frame protection the spectrum-management actions travel encrypted, and
// their body cannot be read.
Result<ChannelSwitch> ParseChannelSwitchAction(const MACHeader& header, ByteView mpdu);

}  // namespace marram::decode
