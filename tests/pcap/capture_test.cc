// The export of a real store, read back by tshark.

#include "pcap/capture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/hex.h"
#include "pcap/pcap.h"
#include "pcap/writer.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace marram::pcap {
namespace {

using ::testing::HasSubstr;

// A beacon from `bssid` (its last byte) announcing `ssid`.
Bytes beacon(std::uint8_t bssid, const std::string& ssid) {
  Bytes f{0x80, 0x00, 0x00, 0x00};  // frame control, duration
  f.insert(f.end(), 6, 0xFF);       // addr1: broadcast
  for (int i = 0; i < 2; ++i) {     // addr2, addr3: the BSSID
    f.insert(f.end(), {0x02, 0x11, 0x22, 0x33, 0x44, bssid});
  }
  f.insert(f.end(), {0x10, 0x00});              // sequence control
  f.insert(f.end(), 8, 0x00);                   // timestamp
  f.insert(f.end(), {0x64, 0x00, 0x01, 0x04});  // interval 100 TU, capabilities ESS|privacy
  f.push_back(0x00);                            // SSID element
  // The length counts bytes, not characters: "Büro" takes 5 in UTF-8. A beacon is thus 38 bytes
  // plus its SSID, which the frame lengths expected from tshark rely on.
  f.push_back(static_cast<std::uint8_t>(ssid.size()));
  f.insert(f.end(), ssid.begin(), ssid.end());
  return f;
}

// A data frame of `size` bytes.
Bytes dataFrame(std::size_t size) {
  // `size` must be at least 2, since the two Frame Control bytes are overwritten without a check.
  Bytes f(size, 0x5A);
  f[0] = 0x08;
  f[1] = 0x00;
  return f;
}

// Works on the raw UTF-8 bytes, so "Büro" gives ten digits for five bytes.
std::string ssidHex(const std::string& ssid) {
  return HexString(ByteView(reinterpret_cast<const std::uint8_t*>(ssid.data()), ssid.size()));
}

store::Frame stored(double ts, std::int64_t band, std::int64_t channel, std::int64_t rssi, Bytes mpdu) {
  store::Frame frame;
  frame.TS = ts;
  frame.Band = band;
  frame.Channel = channel;
  frame.RSSI = rssi;
  frame.MPDU = std::move(mpdu);
  return frame;
}

// Returns what the command prints on standard output. The exit status is dropped with the pipe, so
// a command the shell cannot find looks like one that printed nothing.
std::string runCommand(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) {
    return {};
  }
  std::string out;
  char buf[4096];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) {
    out.append(buf, n);
  }
  return out;
}

// A final newline adds no empty entry: four printed records give four strings.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = store::Store::Open((dir_ / "marram.sqlite").string());
    ASSERT_TRUE(db) << db.error().Message();
    db_ = std::move(*db);
  }

  // Commits every frame at once, because snapshot() goes through Read() and not through the open
  // write batch.
  void insert(const store::Frame& frame) {
    ASSERT_TRUE(db_->Write().InsertFrame(frame));
    ASSERT_TRUE(db_->Write().Commit());
  }

  // A failure is recorded without ending the test, and the caller then gets null.
  std::unique_ptr<store::FrameSnapshot> snapshot() {
    auto taken = db_->Read().SnapshotFrames();
    EXPECT_TRUE(taken) << taken.error().Message();
    return taken ? std::move(*taken) : nullptr;
  }

  // Exports the store into a file of the temporary directory; the file has
  // the size announced for it.
  std::filesystem::path exportFile() {
    auto path = dir_ / "export.pcap";
    StringWriter w;
    // One snapshot serves both the export and CaptureSize, so the two sizes compared below
    // describe the same frames.
    const auto frames = snapshot();
    const Status s = WriteCapture(w, *frames);
    EXPECT_TRUE(s) << s.error().Message();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its size is taken.
    std::ofstream(path, std::ios::binary) << w.Data();
    EXPECT_EQ(std::filesystem::file_size(path), CaptureSize(*frames));
    return path;
  }

  // Declared before db_, hence destroyed after it: the store goes first, then the directory that
  // holds its file.
  testing::TempDir dir_;
  std::unique_ptr<store::Store> db_;
};

// Takes `room` bytes, then fails.
class FullWriter final : public Writer {
 public:
  explicit FullWriter(std::size_t room) : room_(room) {}
  Status Write(ByteView bytes) override {
    // All or nothing: a write that does not fit takes no bytes and leaves the room as it was,
    // while one of exactly the remaining size still passes.
    if (bytes.size() > room_) {
      return Fail("no space left on device");
    }
    room_ -= bytes.size();
    return {};
  }

 private:
  std::size_t room_;
};

TEST_F(CaptureTest, EmptyStoreGivesOnlyTheFileHeader) {
  EXPECT_EQ(std::filesystem::file_size(exportFile()), kGlobalHeaderSize);
}

TEST_F(CaptureTest, TsharkReadsEveryFrameAsStored) {
#ifdef _WIN32
  GTEST_SKIP() << "tshark is run by the Linux build's tests and by the end-to-end test of the Windows executable";
#endif
  // The timestamps have fractions that a double holds exactly, so all nine printed decimals can be
  // compared. Lengths include the 15-byte radiotap header: "CoffeeShop" gives 38 + 10 + 15 = 63.
  // Channel 14 lies off the 5 MHz grid of its band, and the data frame has no SSID, which leaves
  // its last column empty.
  insert(stored(1700000000.25, 0, 6, -50, beacon(1, "CoffeeShop")));
  insert(stored(1700000001.5, 0, 14, -1, beacon(2, "Hotel Wi-Fi")));
  insert(stored(1700000002.75, 1, 36, -90, beacon(3, "Büro")));
  insert(stored(1700000003.0, 2, 5, -128, dataFrame(1500)));
  const auto path = exportFile();

  const std::string out = runCommand(
      fmt::format("tshark -r '{}' -T fields -E separator='|' -e frame.time_epoch -e frame.len -e radiotap.channel.freq "
                  "-e radiotap.channel.flags -e radiotap.dbm_antsignal -e wlan.ssid 2>/dev/null",
                  path.string()));
  // tshark prints the decoded SSID element's bytes in hexadecimal.
  const std::vector<std::string> expected = {
      "1700000000.250000000|63|2437|0x0080|-50|" + ssidHex("CoffeeShop"),
      "1700000001.500000000|64|2484|0x0080|-1|" + ssidHex("Hotel Wi-Fi"),
      "1700000002.750000000|58|5180|0x0100|-90|" + ssidHex("Büro"),
      "1700000003.000000000|1515|5975|0x0000|-128|",
  };
  EXPECT_EQ(lines(out), expected) << "tshark said:\n" << out;

  // The file as a whole, with tshark's own summary: no frame cut, none malformed.
  const std::string info = runCommand(fmt::format("capinfos -c -l -E '{}' 2>&1", path.string()));
  // The header announces 544 bytes although the last record holds 1515; the count and the lengths
  // above show that frames longer than the limit are still stored whole.
  EXPECT_THAT(info, HasSubstr("Number of packets:   4"));
  EXPECT_THAT(info, HasSubstr("IEEE 802.11 plus radiotap radio header"));
  EXPECT_THAT(info, HasSubstr("Packet size limit:   file hdr: 544 bytes"));
  EXPECT_EQ(runCommand(fmt::format("tshark -r '{}' -Y _ws.malformed 2>/dev/null", path.string())), "");
}

TEST_F(CaptureTest, WriteFailureStopsTheWalkAndIsReturned) {
  insert(stored(1, 0, 6, -50, beacon(1, "x")));
  insert(stored(2, 0, 6, -50, beacon(2, "y")));
  // The room ends inside the first record: after the file header, 17 bytes are left for a record
  // of 16 + 15 + 39 = 70.
  FullWriter w(kGlobalHeaderSize + kRecordHeaderSize + 1);
  // The snapshot is a temporary that lives until the end of the full statement, so it outlasts the
  // walk over its frames.
  const Status s = WriteCapture(w, *snapshot());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "no space left on device");
}

}  // namespace
}  // namespace marram::pcap
