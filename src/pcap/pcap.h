#pragma once

// The classic pcap capture-file format (little-endian, microsecond
// timestamps) with the radiotap link type, so that a reader shows each
// frame's frequency and signal beside the decoded 802.11 frame.

#include <array>
#include <cstdint>

#include "common/bytes.h"
#include "common/error.h"
#include "pcap/writer.h"

namespace marram::pcap {

inline constexpr std::uint32_t kLinkTypeRadiotap = 127;
inline constexpr std::size_t kGlobalHeaderSize = 24;
inline constexpr std::size_t kRecordHeaderSize = 16;
inline constexpr std::size_t kRadiotapSize = 15;

// Writes the 24-byte file header (magic, version 2.4, snapshot length,
// radiotap link type) in one write.
Status WriteGlobalHeader(Writer& w, std::uint32_t snapLen);

// The 15-byte radiotap header: Flags (0: the frame carries no FCS), Channel
// (frequency from band code and channel number, spectrum flags) and dBm
// antenna signal. Band codes: 0 = 2.4 GHz, 1 = 5 GHz, 2 = 6 GHz; any other
// band gets frequency 0 and no spectrum flag.
std::array<std::uint8_t, kRadiotapSize> radiotapHeader(std::uint8_t band, std::uint8_t channel, std::int8_t rssi);

// Writes one record: its header, the radiotap header and `frame` whole
// (never cut to the snapshot length), as three writes; stops at the first
// failure and returns it.
Status WritePacket(Writer& w, std::uint32_t seconds, std::uint32_t micros, std::uint8_t band, std::uint8_t channel,
                   std::int8_t rssi, ByteView frame);

}  // namespace marram::pcap
