#pragma once

// Reading classic pcap capture files: either byte order, microsecond or
// nanosecond timestamps, with 802.11 frames behind a radiotap header (link
// type 127, as the export writes them) or bare (link type 105).
//
// Pure; safe on any number of threads. Parsing never reads outside the bytes
// it is given.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"

namespace marram::pcap {

inline constexpr std::uint32_t kLinkTypeIEEE80211 = 105;

// One captured frame.
struct Record {
  double TS = 0;  // the record's time, Unix seconds
  // Band code (0 = 2.4 GHz, 1 = 5 GHz, 2 = 6 GHz) and channel number, from
  // the radiotap channel frequency; both 0 when the record carries none or
  // one outside the three bands.
  std::uint8_t Band = 0;
  std::uint8_t Channel = 0;
  std::int8_t RSSI = 0;  // the radiotap dBm antenna signal; 0 when absent
  // The MPDU from Frame Control on, without the capture header and without
  // the FCS. Points into the bytes given to ParseCapture.
  ByteView MPDU;
};

// The records of the capture file held in `file`, in file order. REQUIRES:
// `file` outlives the records (their MPDUs view into it). Fails with a
// "pcap: ..." error on a file it cannot read whole: an unknown magic number
// or link type, a truncated file header or record (the record named by its
// index, 0 for the first), or a radiotap header that does not fit its
// record.
Result<std::vector<Record>> ParseCapture(ByteView file);

// The whole content of the file at `path`; "pcap: read <path>: <cause>" when
// it cannot be read.
Result<Bytes> ReadFile(const std::filesystem::path& path);

}  // namespace marram::pcap
