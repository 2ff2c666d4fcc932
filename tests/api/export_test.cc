// GET /api/export.pcap: the stored capture, written from one read snapshot.

#include <string>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "pcap/capture.h"
#include "pcap/writer.h"

namespace marram::api::testing {
namespace {

using ExportTest = ApiTest;

// The file the exporter writes of the store as it stands.
std::string exportedFile(store::Reader& reader) {
  auto snapshot = reader.SnapshotFrames();
  EXPECT_TRUE(snapshot);
  pcap::StringWriter file;
  EXPECT_TRUE(pcap::WriteCapture(file, **snapshot));
  return file.Data();
}

TEST_F(ExportTest, DownloadIsTheExportedFile) {
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(db_->InsertFrame({.TS = 1700000000.25 + i,
                                  .Band = i % 3,
                                  .Channel = 6,
                                  .RSSI = -50,
                                  .MPDU = Bytes(static_cast<std::size_t>(20 + i), 0x80)}));
  }
  ASSERT_TRUE(db_->Commit());
  const HttpReply reply = Client().Get("/api/export.pcap");
  EXPECT_EQ(reply.Status, 200U);
  EXPECT_EQ(reply.Header("content-type"), "application/vnd.tcpdump.pcap");
  EXPECT_EQ(reply.Header("content-disposition"), "attachment; filename=\"marram.pcap\"");
  EXPECT_EQ(reply.Header("content-length"), std::to_string(reply.Body.size()));
  EXPECT_EQ(reply.Body, exportedFile(store_->Read()));
  EXPECT_EQ(reply.Body.size(), 24U + 50 * 31 + (20 + 69) * 50 / 2);
}

TEST_F(ExportTest, UnreadableStoreAnswers500) {
  SQLite::Database((dir_ / "marram.sqlite").string(), SQLite::OPEN_READWRITE).exec("DROP TABLE frames");
  const HttpReply failed = Client().Get("/api/export.pcap");
  EXPECT_EQ(failed.Status, 500U);
  EXPECT_EQ(failed.Body, "{\"error\":\"export pcap: no such table: frames\"}\n");
}

}  // namespace
}  // namespace marram::api::testing
