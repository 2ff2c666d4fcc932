#pragma once

// A pipeline over a real database file in a fresh temporary directory, fresh
// in-memory trackers, a clock the test sets, and a recorder on every sink.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/json_writer.h"
#include "dedupe/tracker.h"
#include "incidents/detectors.h"
#include "ingest/pipeline.h"
#include "proto/messages.h"
#include "radios/tracker.h"
#include "recording_sinks.h"
#include "store/json.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace marram::ingest::testing {

inline constexpr double kStart = 1700000000.5;
inline constexpr const char* kPort = "/dev/ttyACM0";

inline std::string IncidentJson(const store::Incident& incident) {
  JsonWriter w;
  store::ToJson(w, incident);
  return w.Take();
}

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<std::unique_ptr<store::Store>> opened = store::Store::Open(path_);
    ASSERT_TRUE(opened) << opened.error().Message();
    store_ = std::move(*opened);
    db_ = &store_->Write();
    pipeline_ = std::make_unique<Pipeline>(
        Pipeline::State{.Store = *db_, .Radios = radios_, .Detect = detectors_, .Dedupe = dedupe_}, sinks_.All(),
        [this] { return now_; });
  }

  // The reader, once the pipeline's write batch is committed.
  store::Reader& Committed() {
    EXPECT_TRUE(pipeline_->Commit());
    return store_->Read();
  }

  Status Dispatch(const proto::Message& message) { return pipeline_->Dispatch(kPort, message); }

  // Dispatches a captured frame of `mpdu` from `radio`, captured on channel
  // 6 of the 2.4 GHz band at -50 dBm; DeviceTS numbers the frames fed.
  Status Feed(const Bytes& mpdu, std::uint8_t radio = 0, proto::ChannelRef channel = {0, 6, 0},
              std::int8_t rssi = -50) {
    return Dispatch(proto::CapturedFrame{
        .RadioID = radio, .Ch = channel, .RSSI = rssi, .RateMCS = 11, .Timestamp = fed_++, .MPDU = mpdu});
  }

  // Expects `expected` (id 0) to be the one incident recorded: stored, then
  // published as "incident" and handed to the alert engine with its stored id.
  void ExpectOnlyIncident(const store::Incident& expected) {
    Result<std::vector<store::Incident>> stored = Committed().ListIncidents(10);
    ASSERT_TRUE(stored) << stored.error().Message();
    ASSERT_EQ(stored->size(), 1U);
    store::Incident withID = expected;
    withID.ID = stored->front().ID;
    EXPECT_NE(withID.ID, 0);
    const std::string json = IncidentJson(withID);
    EXPECT_THAT(sinks_.DataOf("incident"), ::testing::ElementsAre(json));
    EXPECT_THAT(sinks_.DataOf("wids"), ::testing::ElementsAre(json));
    EXPECT_EQ(IncidentJson(stored->front()), json);
  }

  std::int64_t StoredIncidents() {
    Result<store::TableCounts> counts = Committed().Counts();
    EXPECT_TRUE(counts) << counts.error().Message();
    return counts ? counts->Incidents : -1;
  }

  std::int64_t StoredFrames() {
    Result<std::int64_t> count = db_->CountFrames();
    EXPECT_TRUE(count) << count.error().Message();
    return count.value_or(-1);
  }

  marram::testing::TempDir dir_;
  std::string path_ = (dir_ / "marram.sqlite").string();
  std::unique_ptr<store::Store> store_;
  store::Writer* db_ = nullptr;
  radios::Tracker radios_{[this] { return now_; }};
  incidents::Detectors detectors_;
  dedupe::Tracker dedupe_;
  RecordingSinks sinks_;
  std::unique_ptr<Pipeline> pipeline_;
  double now_ = kStart;
  std::uint64_t fed_ = 0;
};

}  // namespace marram::ingest::testing
