#include "pcap/reader.h"

#include <array>
#include <cstddef>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "pcap/pcap.h"

namespace marram::pcap {

namespace {

constexpr std::uint32_t kMagicMicros = 0xA1B2C3D4;
constexpr std::uint32_t kMagicNanos = 0xA1B23C4D;

// The radiotap fields up to the dBm antenna signal, by present bit: their
// alignment and size. The fields read are among them, and the data of the
// first present word comes before that of any further one.
struct FieldLayout {
  std::size_t Align;
  std::size_t Size;
};
constexpr std::array<FieldLayout, 6> kLeadingFields = {{
    {8, 8},  // 0 TSFT
    {1, 1},  // 1 Flags
    {1, 1},  // 2 Rate
    {2, 4},  // 3 Channel: frequency, flags
    {1, 2},  // 4 FHSS
    {1, 1},  // 5 dBm antenna signal
}};
constexpr int kBitFlags = 1;
constexpr int kBitChannel = 3;
constexpr int kBitSignal = 5;
constexpr std::uint32_t kPresentExtended = 1U << 31;
constexpr std::size_t kRadiotapFixedSize = 8;  // version, pad, length, first present word
constexpr std::uint8_t kFlagsWithFCS = 0x10;
constexpr std::size_t kFCSSize = 4;

std::uint16_t le16(ByteView b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t le32(ByteView b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A 32-bit field of the file header or a record header, in the file's byte order.
std::uint32_t fileWord(ByteView b, std::size_t at, bool bigEndian) {
  const std::uint32_t v = le32(b, at);
  return bigEndian ? ((v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24)) : v;
}

struct Channel {
  std::uint8_t Band = 0;
  std::uint8_t Number = 0;
};

// The band and channel of a centre frequency, as the export computes them
// the other way.
Channel channelOf(std::uint16_t mhz) {
  constexpr std::uint16_t kStep = 5;
  const auto at = [](std::uint8_t band, int base, std::uint16_t f) -> Channel {
    if ((f - base) % kStep != 0) {
      return {};
    }
    return {band, static_cast<std::uint8_t>((f - base) / kStep)};
  };
  if (mhz == 2484) {
    return {0, 14};
  }
  if (mhz >= 2412 && mhz <= 2472) {
    return at(0, 2407, mhz);
  }
  if (mhz > 5000 && mhz <= 5925) {
    return at(1, 5000, mhz);
  }
  if (mhz == 5935) {  // the 6 GHz band's channel 2 stands below channel 1
    return {2, 2};
  }
  if (mhz >= 5955 && mhz <= 7115) {
    return at(2, 5950, mhz);
  }
  return {};
}

// Fills `record` from the radiotap header at the front of `packet` and
// points its MPDU at what follows.
Status readRadiotap(ByteView packet, std::size_t index, Record& record) {
  if (packet.size() < kRadiotapFixedSize) {
    return Fail(fmt::format("pcap: record {}: no room for a radiotap header", index));
  }
  if (packet[0] != 0) {
    return Fail(fmt::format("pcap: record {}: radiotap version {}", index, packet[0]));
  }
  const std::size_t length = le16(packet, 2);
  if (length < kRadiotapFixedSize || length > packet.size()) {
    return Fail(
        fmt::format("pcap: record {}: radiotap header of {} bytes in a record of {}", index, length, packet.size()));
  }
  const ByteView header = packet.first(length);
  const std::uint32_t present = le32(header, 4);
  std::size_t offset = kRadiotapFixedSize;
  for (std::uint32_t word = present; (word & kPresentExtended) != 0; word = le32(header, offset - 4)) {
    offset += 4;
    if (offset > length) {
      return Fail(fmt::format("pcap: record {}: radiotap present words overrun the header", index));
    }
  }
  std::optional<std::uint8_t> flags;
  for (int bit = 0; bit < static_cast<int>(kLeadingFields.size()); ++bit) {
    if ((present & (1U << bit)) == 0) {
      continue;
    }
    const FieldLayout field = kLeadingFields.at(bit);
    offset = (offset + field.Align - 1) / field.Align * field.Align;
    if (offset + field.Size > length) {
      return Fail(fmt::format("pcap: record {}: radiotap field {} overruns the header", index, bit));
    }
    if (bit == kBitFlags) {
      flags = header[offset];
    } else if (bit == kBitChannel) {
      const Channel channel = channelOf(le16(header, offset));
      record.Band = channel.Band;
      record.Channel = channel.Number;
    } else if (bit == kBitSignal) {
      record.RSSI = static_cast<std::int8_t>(header[offset]);
    }
    offset += field.Size;
  }
  record.MPDU = packet.subspan(length);
  if (flags && (*flags & kFlagsWithFCS) != 0) {
    if (record.MPDU.size() < kFCSSize) {
      return Fail(fmt::format("pcap: record {}: frame shorter than its fcs", index));
    }
    record.MPDU = record.MPDU.first(record.MPDU.size() - kFCSSize);
  }
  return {};
}

}  // namespace

Result<std::vector<Record>> ParseCapture(ByteView file) {
  if (file.size() < kGlobalHeaderSize) {
    return Fail(fmt::format("pcap: file header truncated ({} bytes)", file.size()));
  }
  const std::uint32_t magic = le32(file, 0);
  const std::uint32_t swapped = fileWord(file, 0, true);
  const bool bigEndian = swapped == kMagicMicros || swapped == kMagicNanos;
  if (!bigEndian && magic != kMagicMicros && magic != kMagicNanos) {
    return Fail(fmt::format("pcap: not a pcap file (magic {:#010x})", magic));
  }
  const double fraction = (bigEndian ? swapped : magic) == kMagicNanos ? 1e-9 : 1e-6;
  const std::uint32_t linkType = fileWord(file, 20, bigEndian);
  if (linkType != kLinkTypeRadiotap && linkType != kLinkTypeIEEE80211) {
    return Fail(fmt::format("pcap: unsupported link type {}", linkType));
  }

  std::vector<Record> records;
  std::size_t offset = kGlobalHeaderSize;
  while (offset < file.size()) {
    const std::size_t index = records.size();
    const ByteView rest = file.subspan(offset);
    if (rest.size() < kRecordHeaderSize) {
      return Fail(fmt::format("pcap: record {} truncated in its header", index));
    }
    const std::uint32_t captured = fileWord(rest, 8, bigEndian);
    if (captured > rest.size() - kRecordHeaderSize) {
      return Fail(fmt::format("pcap: record {} truncated: {} bytes announced, {} left", index, captured,
                              rest.size() - kRecordHeaderSize));
    }
    Record record;
    record.TS = fileWord(rest, 0, bigEndian) + fileWord(rest, 4, bigEndian) * fraction;
    const ByteView packet = rest.subspan(kRecordHeaderSize, captured);
    if (linkType == kLinkTypeRadiotap) {
      if (Status read = readRadiotap(packet, index, record); !read) {
        return Fail(std::move(read).error());
      }
    } else {
      record.MPDU = packet;
    }
    records.push_back(record);
    offset += kRecordHeaderSize + captured;
  }
  return records;
}

Result<Bytes> ReadFile(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    return Fail(fmt::format("pcap: read {}: {}", path.string(), ec.message()));
  }
  Bytes data(size);
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size))) {
    return Fail(fmt::format("pcap: read {}: cannot read {} bytes", path.string(), size));
  }
  return data;
}

}  // namespace marram::pcap
