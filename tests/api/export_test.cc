// GET /api/export.pcap: the stored capture, written from one read snapshot.

#include <string>

#include <gtest/gtest.h>

#include "api_fixture.h"
#include "pcap/capture.h"
#include "pcap/writer.h"
#include "store/sqlite.h"

namespace marram::api::testing {
namespace {

using ExportTest = ApiTest;

// The file the exporter writes of the store as it stands.
std::string exportedFile(store::Reader& reader) {
  // ASSERT macros leave the function with a bare return, so a helper that returns a string has to
  // check with EXPECT.
  auto snapshot = reader.SnapshotFrames();
  EXPECT_TRUE(snapshot);
  pcap::StringWriter file;
  EXPECT_TRUE(pcap::WriteCapture(file, **snapshot));
  return file.Data();
}

// Large enough to be streamed in several pieces.
TEST_F(ExportTest, DownloadIsTheExportedFile) {
  constexpr int kFrames = 3000;
  std::size_t mpduBytes = 0;
  for (int i = 0; i < kFrames; ++i) {
    // Sizes run from 20 to 89 bytes and start over every 70 frames, so neighbouring records differ
    // in length.
    const std::size_t size = 20 + static_cast<std::size_t>(i % 70);
    mpduBytes += size;
    ASSERT_TRUE(db_->InsertFrame(
        {.TS = 1700000000.25 + i, .Band = i % 3, .Channel = 6, .RSSI = -50, .MPDU = Bytes(size, 0x80)}));
  }
  ASSERT_TRUE(db_->Commit());
  const HttpReply reply = Client().Get("/api/export.pcap");
  EXPECT_EQ(reply.Status, 200U);
  EXPECT_EQ(reply.Header("content-type"), "application/vnd.tcpdump.pcap");
  EXPECT_EQ(reply.Header("content-disposition"), "attachment; filename=\"marram.pcap\"");
  EXPECT_EQ(reply.Header("content-length"), std::to_string(reply.Body.size()));
  // The pcap file header takes 24 bytes, and every record adds a fixed 31 around its MPDU. Here
  // the MPDUs sum to 163200 bytes, so the body is 24 + 93000 + 163200 = 256224.
  EXPECT_EQ(reply.Body.size(), 24U + kFrames * 31 + mpduBytes);
  // Guards the premise of the test: with a larger chunk or fewer frames the reply could fit in too
  // few pieces to prove anything about streaming.
  EXPECT_GT(reply.Body.size(), 3 * pcap::kCaptureChunk);
  EXPECT_EQ(reply.Body, exportedFile(store_->Read()));
}

TEST_F(ExportTest, UnreadableStoreAnswers500) {
  // The temporary opens a second connection to the store's file and is gone by the end of the
  // statement, before the request is made.
  store::sqlite::Database((dir_ / "marram.sqlite").string(), store::sqlite::kOpenReadWrite).Exec("DROP TABLE frames");
  const HttpReply failed = Client().Get("/api/export.pcap");
  EXPECT_EQ(failed.Status, 500U);
  // The failure must surface before any of the 200 reply is sent, or neither the status nor this
  // JSON body could still be chosen.
  EXPECT_EQ(failed.Body, "{\"error\":\"export pcap: no such table: frames\"}\n");
}

}  // namespace
}  // namespace marram::api::testing
