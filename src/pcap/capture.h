#pragma once

// The whole stored capture as one pcap file.

#include <cstdint>

#include "common/error.h"
#include "pcap/writer.h"
#include "store/db.h"
#include "store/records.h"

namespace marram::pcap {

// The snapshot length written into exported files. Records are never cut to
// it; it is only what the file header announces.
inline constexpr std::uint32_t kExportSnapLen = 544;

// Writes one stored frame as a record: its host time split into whole
// seconds and truncated microseconds, band and channel as their low 8 bits,
// RSSI as a signed 8-bit value, and the MPDU unchanged.
Status WriteFrame(Writer& w, const store::Frame& frame);

// Writes the file header and every stored frame, oldest first, streaming.
// The store stays locked for the whole walk, so the file holds exactly the
// frames stored when the walk began. Returns the first failure of a write
// or of the walk.
Status WriteCapture(Writer& w, store::DB& db);

}  // namespace marram::pcap
