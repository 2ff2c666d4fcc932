/*
 * Lays out the file header and the records of a capture, storing integers byte by byte so that the
 * output is little-endian on any host. The file header must come first; each packet then goes out
 * as a record header, a radiotap header and the frame. The header buffers start zeroed, so a field
 * not set here is written as 0.
 */
#include "pcap/pcap.h"

namespace marram::pcap {

namespace {

constexpr std::uint32_t kMagicMicros = 0xA1B2C3D4;
constexpr std::uint16_t kVersionMajor = 2;
constexpr std::uint16_t kVersionMinor = 4;

// Radiotap present bits: Flags (1), Channel (3), dBm antenna signal (5).
constexpr std::uint32_t kPresent = (1U << 1) | (1U << 3) | (1U << 5);
constexpr std::uint16_t kChannel2GHz = 0x0080;
constexpr std::uint16_t kChannel5GHz = 0x0100;

void put16(std::uint8_t* out, std::uint16_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

std::uint16_t frequencyMHz(std::uint8_t band, std::uint8_t channel) {
  switch (band) {
    case 0:
      // Channel 14 lies outside the band's 5 MHz spacing and needs its own case: channel 13 gives
      // 2407 + 65 = 2472, channel 14 gives 2484.
      return channel == 14 ? 2484 : static_cast<std::uint16_t>(2407 + 5 * channel);
    case 1:
      return static_cast<std::uint16_t>(5000 + 5 * channel);
    case 2:
      return static_cast<std::uint16_t>(5950 + 5 * channel);
    default:
      return 0;
  }
}

std::uint16_t channelFlags(std::uint8_t band) {
  switch (band) {
    case 0:
      return kChannel2GHz;
    case 1:
      return kChannel5GHz;
    // Band 2 lands here too: its frequency is written, but with no spectrum flag.
    default:
      return 0;
  }
}

}  // namespace

Status WriteGlobalHeader(Writer& w, std::uint32_t snapLen) {
  std::array<std::uint8_t, kGlobalHeaderSize> header{};
  put32(&header[0], kMagicMicros);
  put16(&header[4], kVersionMajor);
  put16(&header[6], kVersionMinor);
  // Offsets 8 and 12 (time-zone correction, timestamp accuracy) stay 0.
  put32(&header[16], snapLen);
  put32(&header[20], kLinkTypeRadiotap);
  return w.Write(header);
}

std::array<std::uint8_t, kRadiotapSize> radiotapHeader(std::uint8_t band, std::uint8_t channel, std::int8_t rssi) {
  std::array<std::uint8_t, kRadiotapSize> rt{};
  // Offset 0 version, 1 pad, 8 Flags and 9 the Channel field's alignment
  // byte are all 0.
  put16(&rt[2], static_cast<std::uint16_t>(kRadiotapSize));
  put32(&rt[4], kPresent);
  put16(&rt[10], frequencyMHz(band, channel));
  put16(&rt[12], channelFlags(band));
  rt[14] = static_cast<std::uint8_t>(rssi);
  return rt;
}

Status WritePacket(Writer& w, std::uint32_t seconds, std::uint32_t micros, std::uint8_t band, std::uint8_t channel,
                   std::int8_t rssi, ByteView frame) {
  // The length counts the radiotap bytes as well, so a 100-byte frame is recorded as 115. A reader
  // finds the next record by this number, so it must match what the last two writes produce.
  const auto length = static_cast<std::uint32_t>(frame.size() + kRadiotapSize);
  std::array<std::uint8_t, kRecordHeaderSize> record{};
  put32(&record[0], seconds);
  put32(&record[4], micros);
  put32(&record[8], length);
  put32(&record[12], length);
  if (auto s = w.Write(record); !s) {
    return s;
  }
  if (auto s = w.Write(radiotapHeader(band, channel, rssi)); !s) {
    return s;
  }
  return w.Write(frame);
}

}  // namespace marram::pcap
