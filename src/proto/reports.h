#pragma once

// Device reports laid out on the wire, the exact inverse of ParsePayload:
// each builder takes a record and returns the complete frame, so that
// ParsePayload of the decoded payload gives the record back. Used wherever
// the device side is played (simulated device, dongle emulator, tests).
// Thread-safe.

#include <cstddef>

#include "common/bytes.h"
#include "proto/frame.h"
#include "proto/messages.h"

namespace marram::proto {

// The largest MPDU a captured-frame report carries: its header, the MPDU and
// the frame check sequence fill the largest payload.
inline constexpr std::size_t kMaxMpduSize = kMaxPayloadSize - kCapturedFrameHeaderSize - kFcsSize;

// The MPDU followed by its frame check sequence (the IEEE CRC-32 of the MPDU,
// little-endian), so the length field is MPDU size + 4.
// REQUIRES: frame.MPDU.size() <= kMaxMpduSize.
Bytes ReportMsg(const CapturedFrame& frame);
Bytes ReportMsg(const EdResult& result);
// Country goes out as its first two bytes, padded with zero bytes.
Bytes ReportMsg(const StatusReport& status);
Bytes ReportMsg(const Incident& incident);
Bytes ReportMsg(const OtaStatus& status);
Bytes ReportMsg(const RadioCaps& caps);
// The frame of whichever report `message` holds.
Bytes ReportMsg(const Message& message);

}  // namespace marram::proto
