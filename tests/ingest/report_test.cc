// Device reports other than captured frames: status, capabilities, firmware
// progress, energy detection and the incidents a radio detected itself.

#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "pipeline_fixture.h"
#include "radios/radio.h"
#include "store/sqlite.h"

namespace marram::ingest::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ReportTest = PipelineTest;

// Gives the expected "radio" event for a tracker entry. Tests that use it compare the published
// event with the tracker's present state instead of spelling out each field.
std::string RadioJson(const radios::Radio& radio) {
  JsonWriter w;
  ToJson(w, radio);
  return w.Take();
}

// One report has three effects: it updates the in-memory table, publishes the radio and writes a
// radio_status row. The counters and version numbers all differ, so two swapped columns would show
// in the row.
TEST_F(ReportTest, StatusUpdatesTheTableAndTheStoreAndPublishesTheRadio) {
  const proto::StatusReport status{.RadioID = 1,
                                   .Mode = 1,
                                   .Ch = {1, 36, 1},
                                   .Country = "DE",
                                   .HopCount = 3,
                                   .HopDwellMs = 200,
                                   .UptimeS = 3600,
                                   .Captured = 1234,
                                   .DroppedCRC = 5,
                                   .DroppedBuf = 6,
                                   .FWMajor = 2,
                                   .FWMinor = 7};
  ASSERT_TRUE(Dispatch(status));

  const std::vector<radios::Radio> radios = radios_.List();
  ASSERT_EQ(radios.size(), 1U);
  EXPECT_EQ(radios.front().Channel, 36);
  EXPECT_THAT(sinks_.Types(), ElementsAre("radio"));
  EXPECT_THAT(sinks_.DataOf("radio"), ElementsAre(RadioJson(radios.front())));

  // A second connection sees only committed data, so the pending write batch has to be closed
  // before the file is opened again.
  ASSERT_TRUE(pipeline_->Commit());
  store::sqlite::Database raw(path_, store::sqlite::kOpenReadOnly);
  // Joining the columns into one text checks them in a single comparison. In SQL, joining with
  // NULL gives NULL, so a column left unset would spoil the whole text and fail the check too.
  // last_seen is read separately to be compared as a number.
  store::sqlite::Statement row(
      raw,
      "SELECT radio_id || '|' || port || '|' || mode || '|' || band || '|' || channel || '|' || "
      "country || '|' || uptime_s || '|' || captured || '|' || dropped_crc || '|' || dropped_buf "
      "|| '|' || fw_major || '|' || fw_minor, last_seen FROM radio_status");
  ASSERT_TRUE(row.Step());
  EXPECT_EQ(row.Column(0).Text(), "1|/dev/ttyACM0|1|1|36|DE|3600|1234|5|6|2|7");
  // The report has only an uptime, so the time of the row is the pipeline's clock. The comparison
  // can be exact because a fraction of .5 has an exact binary form.
  EXPECT_EQ(row.Column(1).Double(), kStart);
}

// Capabilities reach the in-memory table, where HasCaps marks that they are known, and are
// published as the same "radio" event that a status report causes.
TEST_F(ReportTest, CapabilitiesArePublishedButNotStored) {
  ASSERT_TRUE(Dispatch(proto::RadioCaps{.RadioID = 2, .BandMask = 3, .HwID = 4, .FWMajor = 1}));
  const std::vector<radios::Radio> radios = radios_.List();
  ASSERT_EQ(radios.size(), 1U);
  EXPECT_TRUE(radios.front().HasCaps);
  EXPECT_THAT(sinks_.DataOf("radio"), ElementsAre(RadioJson(radios.front())));

  store::sqlite::Database raw(path_, store::sqlite::kOpenReadOnly);
  store::sqlite::Statement count(raw, "SELECT COUNT(*) FROM radio_status");
  // COUNT(*) returns a row even for an empty table, so Step() must succeed and the zero is in the
  // column.
  ASSERT_TRUE(count.Step());
  EXPECT_EQ(count.Column(0).Int(), 0);
}

// Each report gives two events, the sink's update first and then the published one. The sink gets
// only target, received and state, in that order; the total and the error code appear in the "ota"
// event alone. A report with an error code is still dispatched successfully.
TEST_F(ReportTest, FirmwareProgressGoesToTheSinkAndIsPublished) {
  ASSERT_TRUE(Dispatch(proto::OtaStatus{.Target = 3, .State = 1, .Received = 65536, .Total = 1048576, .Err = 0}));
  ASSERT_TRUE(Dispatch(proto::OtaStatus{.Target = 3, .State = 5, .Received = 70000, .Total = 1048576, .Err = 9}));
  EXPECT_THAT(sinks_.Types(), ElementsAre("ota_update", "ota", "ota_update", "ota"));
  EXPECT_THAT(sinks_.DataOf("ota_update"), ElementsAre("3 65536 1", "3 70000 5"));
  EXPECT_THAT(sinks_.DataOf("ota"),
              ElementsAre("{\"target\":3,\"state\":1,\"received\":65536,\"total\":1048576,\"err\":0}",
                          "{\"target\":3,\"state\":5,\"received\":70000,\"total\":1048576,\"err\":9}"));
}

// The message is accepted without an error but leaves no trace: the radio it names is not even
// added to the table.
TEST_F(ReportTest, EnergyDetectResultsAreIgnored) {
  ASSERT_TRUE(Dispatch(proto::EdResult{.RadioID = 0, .Ch = {0, 1, 0}, .EdDBm = -80}));
  EXPECT_THAT(sinks_.Types(), IsEmpty());
  EXPECT_THAT(radios_.List(), IsEmpty());
}

// One row of the table below: the report as the device sends it, and the reason, BSSID and raw
// JSON expected in the stored incident. Count and window are not repeated, as the test takes them
// from the report. The name becomes part of the test's name, so it must be unique and consist of
// letters and digits.
struct DeviceIncidentCase {
  const char* name;
  proto::Incident report;
  const char* reason;
  const char* bssid;
  const char* raw;
};

// Joins the fixture with the parameter interface, so that each case gets its own database,
// trackers and recorder.
class DeviceIncidentTest : public PipelineTest, public ::testing::WithParamInterface<DeviceIncidentCase> {};

TEST_P(DeviceIncidentTest, IsRecordedWithTheDeviceShape) {
  const DeviceIncidentCase& c = GetParam();
  ASSERT_TRUE(Dispatch(c.report));

  // The ID is left at 0 because the store assigns it; ExpectOnlyIncident fills it in from the
  // stored row before comparing.
  const store::Incident expected{.TS = kStart,
                                 .Reason = c.reason,
                                 .BSSID = c.bssid,
                                 .Count = c.report.Count,
                                 .WindowS = c.report.WindowS,
                                 .Raw = c.raw};
  // Fixes the order between the two sinks, which ExpectOnlyIncident does not check since it looks
  // at each type separately.
  EXPECT_THAT(sinks_.Types(), ElementsAre("incident", "wids"));
  ExpectOnlyIncident(expected);
  // Nothing reaches the radio table: only frames and reports about radios do.
  EXPECT_THAT(radios_.List(), IsEmpty());
}

// The last three bytes all differ and contain hex letters, so wrong byte order or upper-case
// output would show in the text.
constexpr MacBytes kReported = {0x24, 0x5a, 0x4c, 0xab, 0xcd, 0xef};

INSTANTIATE_TEST_SUITE_P(
    Reasons, DeviceIncidentTest,
    ::testing::Values(
        DeviceIncidentCase{"DeauthFlood",
                           {.RadioID = 1, .Reason = 0, .BSSID = kReported, .Count = 40, .WindowS = 10, .Extra = 7},
                           "deauth_flood",
                           "24:5a:4c:ab:cd:ef",
                           "{\"ts\":1700000000.5,\"reason\":\"deauth_flood\",\"bssid\":\"24:5a:4c:ab:cd:ef\","
                           "\"count\":40,\"window_s\":10,\"source\":\"device\",\"radio_id\":1}"},
        // Low 16 bits 100 (0.1), high 16 bits 500 (0.5).
        DeviceIncidentCase{
            "RetryRateAnomaly",
            {.RadioID = 2, .Reason = 3, .BSSID = kReported, .Count = 31, .WindowS = 60, .Extra = 100U | (500U << 16)},
            "retry_rate_anomaly",
            "24:5a:4c:ab:cd:ef",
            "{\"ts\":1700000000.5,\"reason\":\"retry_rate_anomaly\",\"bssid\":\"24:5a:4c:ab:cd:ef\","
            "\"count\":31,\"window_s\":60,\"source\":\"device\",\"radio_id\":2,\"retry_rate\":0.1,"
            "\"baseline_retry_rate\":0.5}"},
        // A beacon flood concerns no single BSSID, whatever the report holds.
        DeviceIncidentCase{"BeaconFlood",
                           {.RadioID = 3, .Reason = 6, .BSSID = kReported, .Count = 900, .WindowS = 5},
                           "beacon_flood",
                           "",
                           "{\"ts\":1700000000.5,\"reason\":\"beacon_flood\",\"bssid\":\"\",\"count\":900,"
                           "\"window_s\":5,\"source\":\"device\",\"radio_id\":3}"},
        DeviceIncidentCase{"SecurityDowngrade",
                           {.RadioID = 0, .Reason = 8, .BSSID = kReported, .Count = 1, .WindowS = 0},
                           "security_downgrade",
                           "24:5a:4c:ab:cd:ef",
                           "{\"ts\":1700000000.5,\"reason\":\"security_downgrade\",\"bssid\":\"24:5a:4c:ab:cd:ef\","
                           "\"count\":1,\"window_s\":0,\"source\":\"device\",\"radio_id\":0}"}),
    [](const ::testing::TestParamInfo<DeviceIncidentCase>& c) { return std::string(c.param.name); });

// A reason number without a known meaning is not an error: Dispatch succeeds, and nothing is
// published, handed on or stored.
TEST_F(ReportTest, DeviceIncidentWithUnknownReasonIsDropped) {
  ASSERT_TRUE(Dispatch(proto::Incident{.Reason = 12, .BSSID = kReported, .Count = 1}));
  ASSERT_TRUE(Dispatch(proto::Incident{.Reason = 255, .BSSID = kReported, .Count = 1}));
  EXPECT_THAT(sinks_.Types(), IsEmpty());
  // StoredIncidents returns -1 when the count itself fails, so 0 really means an empty table.
  EXPECT_EQ(StoredIncidents(), 0);
}

}  // namespace
}  // namespace marram::ingest::testing
