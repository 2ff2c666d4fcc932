/*
 * Checks how ParseCapture turns the bytes of a capture file into records with time, band, channel,
 * signal and frame, and how ReadFile loads such bytes. Input comes from two sources: the export's
 * own writers, for the round trip and the truncation sweep, and the helpers put, fileHeader and
 * appendRecord, which can also produce other byte orders, time resolutions and broken content. The
 * refusal tests compare error messages, in which records are numbered from 0. One bad record fails
 * the whole parse, even when those before it were readable.
 */
#include "pcap/reader.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pcap/capture.h"
#include "pcap/pcap.h"
#include "pcap/writer.h"
#include "support/temp_dir.h"

namespace marram::pcap {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Bytes bytesOf(const std::string& s) {
  return {s.begin(), s.end()};
}

// Appends the low `size` bytes of `v`, at most 4. For 2 in two bytes, that is 02 00 in
// little-endian order and 00 02 in big-endian order.
void put(Bytes& out, std::uint32_t v, int size, bool bigEndian = false) {
  for (int i = 0; i < size; ++i) {
    const int shift = 8 * (bigEndian ? size - 1 - i : i);
    out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

// A file header with `magic` and `linkType` written in the chosen byte order.
Bytes fileHeader(std::uint32_t magic, std::uint32_t linkType, bool bigEndian = false) {
  Bytes out;
  // The magic goes out in the same byte order as everything else, and that is how a reader can
  // tell the order: 0xA1B2C3D4 starts the file with D4 when little-endian and with A1 when
  // big-endian.
  put(out, magic, 4, bigEndian);
  put(out, 2, 2, bigEndian);
  put(out, 4, 2, bigEndian);
  put(out, 0, 4, bigEndian);
  put(out, 0, 4, bigEndian);
  put(out, 65535, 4, bigEndian);
  put(out, linkType, 4, bigEndian);
  return out;
}

// `fraction` counts microseconds or nanoseconds, depending on the magic of the file header, and
// `bigEndian` must match that header too. Captured and original length are both the packet's size.
void appendRecord(Bytes& out, std::uint32_t seconds, std::uint32_t fraction, const Bytes& packet,
                  bool bigEndian = false) {
  put(out, seconds, 4, bigEndian);
  put(out, fraction, 4, bigEndian);
  put(out, static_cast<std::uint32_t>(packet.size()), 4, bigEndian);
  put(out, static_cast<std::uint32_t>(packet.size()), 4, bigEndian);
  out.insert(out.end(), packet.begin(), packet.end());
}

// The export's radiotap header.
Bytes exportRadiotap(std::uint8_t band, std::uint8_t channel, std::int8_t rssi) {
  const auto header = radiotapHeader(band, channel, rssi);
  return {header.begin(), header.end()};
}

// Nothing marks the seam between the two parts; only the length field inside `radiotap` tells the
// reader where the frame starts.
Bytes withRadiotap(const Bytes& radiotap, const Bytes& mpdu) {
  Bytes packet = radiotap;
  packet.insert(packet.end(), mpdu.begin(), mpdu.end());
  return packet;
}

// The start of a beacon: Frame Control, duration and two addresses.
Bytes beacon() {
  // These 16 bytes are fewer than a full management header. That is enough here, because the
  // reader hands the frame on without decoding it, and the announced sizes in the error messages
  // count on the 16.
  return {0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
}

TEST(ReaderTest, ReadsBackWhatTheExportWrites) {
  struct Sent {
    std::uint32_t seconds, micros;
    std::uint8_t band, channel;
    std::int8_t rssi;
    Bytes mpdu;
  };
  // Covers an empty frame, one longer than the snapshot length, both ends of the signal range and
  // the largest fraction below a second. The reader has to recover band and channel from the
  // frequency alone, including 2484 MHz for channel 14.
  const std::vector<Sent> sent = {
      {1700000000, 500000, 0, 6, -50, beacon()},
      {1700000001, 0, 0, 14, -128, Bytes{}},
      {1700000001, 999999, 1, 36, 0, Bytes(1500, 0xAB)},
      {1700000002, 1, 1, 165, 127, beacon()},
      {1700000003, 250, 2, 1, -70, beacon()},
      {1700000004, 0, 2, 233, -1, Bytes{0xD4, 0x00}},
  };
  StringWriter w;
  ASSERT_TRUE(WriteGlobalHeader(w, kExportSnapLen));
  for (const Sent& s : sent) {
    ASSERT_TRUE(WritePacket(w, s.seconds, s.micros, s.band, s.channel, s.rssi, s.mpdu));
  }
  const Bytes file = bytesOf(w.Data());

  const Result<std::vector<Record>> records = ParseCapture(file);
  ASSERT_TRUE(records) << records.error().Message();
  ASSERT_EQ(records->size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Record& r = (*records)[i];
    EXPECT_DOUBLE_EQ(r.TS, sent[i].seconds + sent[i].micros / 1e6) << i;
    EXPECT_EQ(r.Band, sent[i].band) << i;
    EXPECT_EQ(r.Channel, sent[i].channel) << i;
    EXPECT_EQ(r.RSSI, sent[i].rssi) << i;
    EXPECT_THAT(r.MPDU, ElementsAreArray(sent[i].mpdu)) << i;
  }
}

TEST(ReaderTest, ReadsEitherByteOrderAndBothTimestampResolutions) {
  struct Case {
    std::uint32_t magic;
    bool bigEndian;
    std::uint32_t fraction;
    double ts;
  };
  // The magic selects the unit of the fraction: 250000 microseconds and 250000000 nanoseconds both
  // make 0.25 s. The last case needs a single nanosecond to survive in the double.
  const Case cases[] = {
      {0xA1B2C3D4, false, 250000, 100.25},
      {0xA1B2C3D4, true, 250000, 100.25},
      {0xA1B23C4D, false, 250000000, 100.25},
      {0xA1B23C4D, true, 1, 100.000000001},
  };
  for (const Case& c : cases) {
    Bytes file = fileHeader(c.magic, kLinkTypeIEEE80211, c.bigEndian);
    appendRecord(file, 100, c.fraction, beacon(), c.bigEndian);
    // A second record is found only if the first one's length was read in the right byte order.
    // Its two-byte frame is accepted as it is.
    appendRecord(file, 101, 0, Bytes{0xC4, 0x00}, c.bigEndian);
    const Result<std::vector<Record>> records = ParseCapture(file);
    ASSERT_TRUE(records) << records.error().Message();
    ASSERT_EQ(records->size(), 2U);
    EXPECT_DOUBLE_EQ(records->front().TS, c.ts) << std::hex << c.magic << " big-endian " << c.bigEndian;
    EXPECT_THAT(records->front().MPDU, ElementsAreArray(beacon()));
    EXPECT_EQ(records->front().Channel, 0) << "bare 802.11 names no channel";
    EXPECT_THAT(records->back().MPDU, ElementsAreArray(Bytes{0xC4, 0x00}));
  }
}

// Fields before the ones read, a second present word and the alignment they
// force all move the fields read; the Flags' FCS bit drops the last four
// bytes.
TEST(ReaderTest, WalksRadiotapFieldsWithTheirAlignment) {
  const Bytes fcs{0xDE, 0xAD, 0xBE, 0xEF};
  // The beacon with its checksum still attached, as a capture with the FCS flag set would hold it.
  Bytes framed = beacon();
  framed.insert(framed.end(), fcs.begin(), fcs.end());

  struct Case {
    const char* name;
    Bytes radiotap;
    Bytes mpdu;
    std::uint8_t band, channel;
    std::int8_t rssi;
  };
  // In the second case TSFT fills 16 to 23, Flags and Rate take 24 and 25, the channel starts at
  // 26 and the signal is at 30. Without a channel field, or at 0x08FC = 2300 MHz, band and channel
  // stay 0. 0x172F is 5935 MHz, where 6 GHz channel 2 sits outside the rule of 5950 plus 5 per
  // channel.
  const Case cases[] = {
      {"export layout", exportRadiotap(1, 149, -61), beacon(), 1, 149, -61},
      // TSFT, Flags (FCS), Rate, Channel, antenna signal; a second present
      // word puts TSFT at 16 and the channel at 26.
      {"extended present, tsft, fcs",
       Bytes{0x00, 0x00, 0x20, 0x00,                          // version, pad, length 32
             0x2F, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,  // present: 0-3, 5, extended; second word empty
             0x00, 0x00, 0x00, 0x00,                          // pad to 16
             1,    2,    3,    4,    5,    6,    7,    8,     // TSFT
             0x10,                                            // Flags: FCS at the end
             0x0C,                                            // Rate
             0x71, 0x09, 0xA0, 0x00,                          // Channel 2417 MHz (2.4 GHz channel 2)
             0xC4,                                            // -60 dBm
             0x00},                                           // trailing pad inside the length
       framed, 0, 2, -60},
      {"flags without fcs, no channel", Bytes{0x00, 0x00, 0x0A, 0x00, 0x22, 0x00, 0x00, 0x00, 0x00, 0xB5}, beacon(), 0,
       0, -75},
      {"frequency outside the bands", Bytes{0x00, 0x00, 0x0C, 0x00, 0x08, 0x00, 0x00, 0x00, 0xFC, 0x08, 0x80, 0x00},
       beacon(), 0, 0, 0},
      {"6 GHz channel 2", Bytes{0x00, 0x00, 0x0C, 0x00, 0x08, 0x00, 0x00, 0x00, 0x2F, 0x17, 0x00, 0x00}, beacon(), 2, 2,
       0},
  };
  for (const Case& c : cases) {
    Bytes file = fileHeader(0xA1B2C3D4, kLinkTypeRadiotap);
    appendRecord(file, 1, 0, withRadiotap(c.radiotap, c.mpdu));
    const Result<std::vector<Record>> records = ParseCapture(file);
    ASSERT_TRUE(records) << c.name << ": " << records.error().Message();
    ASSERT_EQ(records->size(), 1U) << c.name;
    EXPECT_EQ(records->front().Band, c.band) << c.name;
    EXPECT_EQ(records->front().Channel, c.channel) << c.name;
    EXPECT_EQ(records->front().RSSI, c.rssi) << c.name;
    // Compared with the plain beacon and not with c.mpdu, which in the FCS case carries four more
    // bytes that must be gone.
    EXPECT_THAT(records->front().MPDU, ElementsAreArray(beacon())) << c.name;
  }
}

TEST(ReaderTest, RefusesWhatItCannotReadWhole) {
  // Puts a good record in front of the packet under test, so the failure has to be reported for
  // record 1.
  const auto radiotapFile = [](const Bytes& packet) {
    Bytes file = fileHeader(0xA1B2C3D4, kLinkTypeRadiotap);
    appendRecord(file, 1, 0, withRadiotap(exportRadiotap(0, 6, -50), beacon()));
    appendRecord(file, 2, 0, packet);
    return file;
  };
  // The packet has no radiotap header at all, but the missing byte is noticed first: the record's
  // length is checked before its content.
  Bytes cutBody = radiotapFile(beacon());
  cutBody.pop_back();

  struct Case {
    const char* name;
    Bytes file;
    std::string error;
  };
  // The radiotap cases each break one bound. A length of 7 is below the 8 fixed bytes, and 9
  // exceeds the record. Both present words set their top bit, promising a third word past the 12
  // bytes. The channel at offset 8 needs 4 bytes, which the record has but the 10-byte header does
  // not. In the last case two bytes are left behind the header, fewer than the four of the FCS.
  const Case cases[] = {
      {"empty", Bytes{}, "pcap: file header truncated (0 bytes)"},
      {"short header", Bytes(23, 0), "pcap: file header truncated (23 bytes)"},
      {"magic", fileHeader(0x0A0D0D0A, kLinkTypeRadiotap), "pcap: not a pcap file (magic 0x0a0d0d0a)"},
      {"link type", fileHeader(0xA1B2C3D4, 1), "pcap: unsupported link type 1"},
      {"cut record header",
       [] {
         Bytes f = fileHeader(0xA1B2C3D4, kLinkTypeIEEE80211);
         appendRecord(f, 1, 0, beacon());
         // One byte short of the 16 that a record header takes.
         f.insert(f.end(), 15, 0);
         return f;
       }(),
       "pcap: record 1 truncated in its header"},
      {"cut record body", cutBody, "pcap: record 1 truncated: 16 bytes announced, 15 left"},
      {"no radiotap room", radiotapFile(Bytes{0, 0, 8}), "pcap: record 1: no room for a radiotap header"},
      {"radiotap version", radiotapFile(Bytes{1, 0, 8, 0, 0, 0, 0, 0}), "pcap: record 1: radiotap version 1"},
      {"radiotap length", radiotapFile(Bytes{0, 0, 9, 0, 0, 0, 0, 0}),
       "pcap: record 1: radiotap header of 9 bytes in a record of 8"},
      {"radiotap too short", radiotapFile(Bytes{0, 0, 7, 0, 0, 0, 0, 0}),
       "pcap: record 1: radiotap header of 7 bytes in a record of 8"},
      {"present words", radiotapFile(Bytes{0, 0, 12, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x80}),
       "pcap: record 1: radiotap present words overrun the header"},
      {"field", radiotapFile(Bytes{0, 0, 10, 0, 0x08, 0, 0, 0, 0x85, 0x09, 0x80, 0x00}),
       "pcap: record 1: radiotap field 3 overruns the header"},
      {"fcs", radiotapFile(Bytes{0, 0, 9, 0, 0x02, 0, 0, 0, 0x10, 0xAA, 0xBB}),
       "pcap: record 1: frame shorter than its fcs"},
  };
  for (const Case& c : cases) {
    const Result<std::vector<Record>> records = ParseCapture(c.file);
    ASSERT_FALSE(records) << c.name;
    EXPECT_EQ(records.error().Message(), c.error) << c.name;
  }
}

// Every cut of a file either ends on a record boundary (and reads the records
// before it) or names the record it cut. Each prefix is copied to a buffer of
// its own size, so that a read past it is caught under the sanitizers.
TEST(ReaderTest, EveryTruncationIsReadOrNamed) {
  StringWriter w;
  ASSERT_TRUE(WriteGlobalHeader(w, kExportSnapLen));
  // The offset just past each record. A record is 16 + 15 + 16 = 47 bytes, so with the 24-byte
  // file header the ends are 71, 118 and 165.
  std::vector<std::size_t> ends;
  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(WritePacket(w, i, 0, 0, 6, -50, beacon()));
    ends.push_back(w.Data().size());
  }
  const Bytes file = bytesOf(w.Data());
  // Starts at a bare file header, since shorter input fails with a different message, and stops
  // one byte before the complete file.
  for (std::size_t size = kGlobalHeaderSize; size < file.size(); ++size) {
    const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    const Result<std::vector<Record>> records = ParseCapture(prefix);
    std::size_t whole = 0;
    // Counts the records that fit whole into the prefix. As numbering starts at 0, the count is
    // also the number of the record that was cut: at 100 bytes one record is whole and record 1 is
    // cut.
    while (whole < ends.size() && ends[whole] <= size) {
      ++whole;
    }
    // The bare header is a boundary too, but has no entry in `ends`; it reads as an empty list.
    if (size == kGlobalHeaderSize || (whole > 0 && ends[whole - 1] == size)) {
      ASSERT_TRUE(records) << size << ": " << records.error().Message();
      EXPECT_EQ(records->size(), whole) << size;
    } else {
      ASSERT_FALSE(records) << size;
      // Only the start is compared, because the rest depends on whether the cut fell in the
      // record's header or in its body.
      EXPECT_THAT(records.error().Message(), StartsWith("pcap: record " + std::to_string(whole) + " truncated"))
          << size;
    }
  }
}

TEST(ReaderTest, ReadFileGivesTheBytesOrNamesThePath) {
  const testing::TempDir dir;
  const auto path = dir / "capture.pcap";
  // The newline, carriage return and zero bytes would show a read in text mode or one that stops
  // at a terminator.
  const Bytes data{0xD4, 0xC3, 0xB2, 0xA1, 0, '\n', '\r', 0xFF};
  {
    // The block closes the stream, so the bytes have reached the file before ReadFile opens it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  const Result<Bytes> read = ReadFile(path);
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(*read, data);

  const Result<Bytes> missing = ReadFile(dir / "missing.pcap");
  ASSERT_FALSE(missing);
  // The message is checked for its prefix and the file name only; the wording of the cause is left
  // open.
  EXPECT_THAT(missing.error().Message(), StartsWith("pcap: read "));
  EXPECT_THAT(missing.error().Message(), HasSubstr("missing.pcap"));
}

}  // namespace
}  // namespace marram::pcap
