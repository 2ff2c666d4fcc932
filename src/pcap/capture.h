#pragma once

// The whole stored capture as one pcap file.

#include <cstddef>
#include <cstdint>

#include "common/error.h"
#include "pcap/writer.h"
#include "store/reader.h"
#include "store/records.h"

namespace marram::pcap {

// The snapshot length written into exported files. Records are never cut to
// it; it is only what the file header announces.
inline constexpr std::uint32_t kExportSnapLen = 544;

// Writes one stored frame as a record: its host time split into whole
// seconds and truncated microseconds, band and channel as their low 8 bits,
// RSSI as a signed 8-bit value, and the MPDU unchanged.
Status WriteFrame(Writer& w, const store::Frame& frame);

// The size of the file WriteCapture makes of `snapshot`.
std::uint64_t CaptureSize(const store::FrameSnapshot& snapshot);

// How much WriteCapture hands to its writer at once (the last piece may be
// shorter).
inline constexpr std::size_t kCaptureChunk = std::size_t{64} * 1024;

// Writes the file header and every frame of `snapshot`, oldest first,
// streaming in pieces of kCaptureChunk: the file holds exactly the frames
// stored when the snapshot was taken, while the capture goes on, and no more
// than a piece of it is ever held in memory. Returns the first failure of a
// write or of the walk.
Status WriteCapture(Writer& w, store::FrameSnapshot& snapshot);

}  // namespace marram::pcap
