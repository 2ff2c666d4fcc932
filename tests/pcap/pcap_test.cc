/*
 * Pins the bytes of the pcap export, from the file header through single packets to stored frames,
 * and then the two writers that carry them. The format tests write into RecordingWriter, which
 * keeps the writes apart, so they can check where one write ends as well as what it holds. Once
 * the radiotap layout is fixed byte by byte, later tests use radiotapHeader itself as the expected
 * value. The same recorder can refuse a chosen write, which shows how failures travel back to the
 * caller.
 */
#include "pcap/pcap.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pcap/capture.h"
#include "pcap/writer.h"
#include "support/temp_dir.h"

namespace marram::pcap {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Keeps every write apart, and fails the write numbered `failAt` (1-based).
class RecordingWriter final : public Writer {
 public:
  // The default 0 never matches, because the first write is number 1.
  explicit RecordingWriter(int failAt = 0) : failAt_(failAt) {}
  Status Write(ByteView bytes) override {
    // A refused write is not kept, so the count stays put and a further attempt would be refused
    // as well.
    if (static_cast<int>(writes.size()) + 1 == failAt_) {
      return Fail("disk full");
    }
    // Copies the bytes, since the view may point into a buffer that the caller reuses after the
    // call.
    writes.emplace_back(bytes.begin(), bytes.end());
    return {};
  }
  Bytes All() const {
    Bytes all;
    for (const Bytes& w : writes) {
      all.insert(all.end(), w.begin(), w.end());
    }
    return all;
  }
  std::vector<Bytes> writes;

 private:
  int failAt_;
};

// Reads four bytes from `at`, which must all exist. The top byte is widened before its shift,
// because a value of 0x80 or more moved up by 24 would not fit a signed int.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST(PcapTest, GlobalHeaderIsOneWriteOfTheClassicLittleEndianHeader) {
  RecordingWriter w;
  ASSERT_TRUE(WriteGlobalHeader(w, kExportSnapLen));
  ASSERT_EQ(w.writes.size(), 1U);
  // The snapshot length is 0x0220 = 544, and the last word is link type 127, 802.11 behind a
  // radiotap header.
  EXPECT_THAT(w.writes[0], ElementsAre(0xD4, 0xC3, 0xB2, 0xA1,  // microsecond magic
                                       0x02, 0x00, 0x04, 0x00,  // version 2.4
                                       0, 0, 0, 0, 0, 0, 0, 0,  // zone, accuracy
                                       0x20, 0x02, 0x00, 0x00,  // snapshot length 544
                                       0x7F, 0x00, 0x00, 0x00));
}

TEST(PcapTest, RadiotapHeaderMatchesTheWorkedExample) {
  // Length 0x0F is 15, and present word 0x2A has bits 1, 3 and 5 set: Flags, Channel and antenna
  // signal. Flags sits at offset 8; the zero at 9 pads the channel to an even offset. 0x0985 is
  // 2437 MHz for channel 6, and 0xCE is -50 as a signed byte.
  EXPECT_THAT(radiotapHeader(0, 6, -50),
              ElementsAre(0x00, 0x00, 0x0F, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x85, 0x09, 0x80, 0x00, 0xCE));
}

TEST(PcapTest, RadiotapFrequencyAndSpectrumFlagsPerBand) {
  struct Case {
    std::uint8_t band, channel;
    std::uint16_t mhz, flags;
  };
  // The frequency is a base plus 5 MHz per channel: 2407 + 5 for channel 1, 5000 + 180 for 36,
  // 5950 + 25 for 5. Channel 14 is the exception at 2484, where the rule would give 2477. An
  // unknown band gives zero for both fields.
  const Case cases[] = {
      {0, 1, 2412, 0x0080}, {0, 13, 2472, 0x0080}, {0, 14, 2484, 0x0080}, {1, 36, 5180, 0x0100}, {1, 165, 5825, 0x0100},
      {2, 5, 5975, 0x0000}, {2, 233, 7115, 0},     {3, 6, 0, 0},          {255, 255, 0, 0},
  };
  for (const Case& c : cases) {
    const auto rt = radiotapHeader(c.band, c.channel, 0);
    EXPECT_EQ(rt[10] | (rt[11] << 8), c.mhz) << "band " << int(c.band) << " channel " << int(c.channel);
    EXPECT_EQ(rt[12] | (rt[13] << 8), c.flags) << "band " << int(c.band) << " channel " << int(c.channel);
  }
}

TEST(PcapTest, RadiotapSignalIsTheSignedByte) {
  EXPECT_EQ(radiotapHeader(0, 6, -128)[14], 0x80);
  EXPECT_EQ(radiotapHeader(0, 6, -1)[14], 0xFF);
  EXPECT_EQ(radiotapHeader(0, 6, 127)[14], 0x7F);
}

TEST(PcapTest, PacketIsRecordHeaderRadiotapAndWholeFrameInThreeWrites) {
  // An empty frame still makes three writes, the last one empty, and 1500 bytes exceed the
  // snapshot length of 544.
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{1500}}) {
    const Bytes frame(size, 0xAB);
    RecordingWriter w;
    ASSERT_TRUE(WritePacket(w, 12, 250000, 1, 36, -70, frame));
    ASSERT_EQ(w.writes.size(), 3U);
    const Bytes all = w.All();
    EXPECT_EQ(all.size(), kRecordHeaderSize + kRadiotapSize + size);
    EXPECT_EQ(le32(all, 0), 12U);
    EXPECT_EQ(le32(all, 4), 250000U);
    EXPECT_EQ(le32(all, 8), size + 15) << "captured length, not cut to the snapshot length";
    EXPECT_EQ(le32(all, 12), size + 15);
    EXPECT_THAT(w.writes[1], ElementsAreArray(radiotapHeader(1, 36, -70)));
    EXPECT_EQ(w.writes[2], frame);
  }
}

TEST(PcapTest, PacketStopsAtTheFirstFailedWrite) {
  const Bytes frame(10, 1);
  // The position refused decides what was kept: nothing, the record header, or the record header
  // and the radiotap header.
  for (int failAt = 1; failAt <= 3; ++failAt) {
    RecordingWriter w(failAt);
    const Status s = WritePacket(w, 1, 2, 0, 1, -40, frame);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Message(), "disk full");
    EXPECT_EQ(w.writes.size(), static_cast<std::size_t>(failAt - 1));
  }
}

TEST(PcapTest, StoredFrameBecomesARecord) {
  struct Case {
    double ts;
    std::uint32_t seconds, micros;
  };
  const Case cases[] = {{12.25, 12, 250000}, {0.0, 0, 0}, {1700000000.5, 1700000000, 500000}};
  for (const Case& c : cases) {
    store::Frame frame;
    frame.TS = c.ts;
    frame.Band = 0x101;     // low 8 bits: 5 GHz
    frame.Channel = 0x124;  // low 8 bits: 36
    // Only the low 8 bits survive: -300 + 256 = -44.
    frame.RSSI = -300;      // as a signed byte: -44
    frame.MPDU = Bytes{0x80, 0x00};
    RecordingWriter w;
    ASSERT_TRUE(WriteFrame(w, frame));
    const Bytes all = w.All();
    EXPECT_EQ(le32(all, 0), c.seconds) << c.ts;
    EXPECT_EQ(le32(all, 4), c.micros) << c.ts;
    EXPECT_THAT(w.writes[1], ElementsAreArray(radiotapHeader(1, 36, -44)));
  }
}

// Small writes are gathered into pieces of the chunk size, a write as large
// as a chunk passes straight on, nothing is reordered or lost, and the
// first failure of the sink is returned.
TEST(BufferedWriterTest, GathersSmallWritesIntoChunksInOrder) {
  RecordingWriter out;
  BufferedWriter w(out, 8);
  Bytes sent;
  for (const std::size_t size : {3, 3, 3, 1, 20, 2, 7, 0, 8}) {
    Bytes piece(size);
    for (auto& b : piece) {
      // Each byte holds its own position in the stream. The 47 bytes sent are therefore all
      // different, and a lost or swapped one would show.
      b = static_cast<std::uint8_t>(sent.size() + (&b - piece.data()));
    }
    sent.insert(sent.end(), piece.begin(), piece.end());
    ASSERT_TRUE(w.Write(piece));
  }
  // The final 8 bytes passed straight on, so neither flush has anything to write, and neither may
  // add an empty piece.
  ASSERT_TRUE(w.Flush());
  ASSERT_TRUE(w.Flush());
  EXPECT_EQ(out.All(), sent);
  std::vector<std::size_t> sizes;
  sizes.reserve(out.writes.size());
  for (const Bytes& piece : out.writes) {
    sizes.push_back(piece.size());
  }
  // 3 + 3 are held and go out as 6 when the next 3 would overflow the chunk of 8. Then 3 + 1 go
  // out as 4 ahead of the 20, and 2 ahead of the 7. The empty write changes nothing, and the 7
  // must leave before the 8.
  EXPECT_THAT(sizes, ElementsAre(6, 4, 20, 2, 7, 8));

  RecordingWriter failing(2);
  BufferedWriter f(failing, 4);
  ASSERT_TRUE(f.Write(Bytes(3)));
  ASSERT_TRUE(f.Write(Bytes(3)));
  // The second write pushed out the first three bytes. This one pushes out the second three, which
  // is the refused write, so the error surfaces one call after its bytes were accepted.
  const Status s = f.Write(Bytes(3));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "disk full");
}

TEST(FdWriterTest, WritesEverythingAndReportsTheSystemFailure) {
  const testing::TempDir dir;
  const auto path = (dir / "capture.pcap").string();
  const Bytes data{1, 2, 3, 4, 5, '\n', '\r', 0};
  {
    // Closes the file at the end of the block, before it is read back. The writer only borrows the
    // descriptor.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    ASSERT_NE(file, nullptr);
    FdWriter writer(fileno(file.get()));
    ASSERT_TRUE(writer.Write(data));
  }
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), data);

  // A descriptor open for reading only refuses the write.
  const std::unique_ptr<FILE, int (*)(FILE*)> readOnly(std::fopen(path.c_str(), "rb"), std::fclose);
  ASSERT_NE(readOnly, nullptr);
  FdWriter refused(fileno(readOnly.get()));
  const Status s = refused.Write(data);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "Bad file descriptor");
}

}  // namespace
}  // namespace marram::pcap
