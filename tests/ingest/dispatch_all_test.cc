// Messages handed on together: captured frames are inserted a group at a
// time, and every message still goes on, and is answered for, as if it were
// dispatched on its own.

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "serialio/tagged.h"
#include "store/sqlite.h"
#include "test_frames.h"

namespace marram::ingest::testing {
namespace {

using ::testing::ElementsAreArray;

class DispatchAllTest : public PipelineTest {
 protected:
  // An acknowledgement captured on radio 0, numbered by its device time.
  static serialio::Tagged Frame(std::uint64_t deviceTS) {
    proto::CapturedFrame captured{.RadioID = 0, .Ch = {0, 6, 0}, .RSSI = -50, .RateMCS = 11, .Timestamp = deviceTS};
    captured.MPDU = Ack(kClient);
    return {.Port = kPort, .Msg = std::move(captured)};
  }

  static std::vector<serialio::Tagged> Frames(std::uint64_t from, std::uint64_t to) {
    std::vector<serialio::Tagged> frames;
    for (std::uint64_t deviceTS = from; deviceTS < to; ++deviceTS) {
      frames.push_back(Frame(deviceTS));
    }
    return frames;
  }

  // Dispatches `messages` together; returns each one's outcome in the order
  // told: its index, and its error message or "ok".
  std::vector<std::string> DispatchAll(const std::vector<serialio::Tagged>& messages) {
    std::vector<std::string> outcomes;
    pipeline_->DispatchAll(messages, [&](std::size_t index, const Status& status) {
      outcomes.push_back(std::to_string(index) + " " + (status ? "ok" : status.error().Message()));
    });
    return outcomes;
  }

  // The device times of the stored frames, oldest first.
  std::vector<std::uint64_t> StoredDeviceTimes() {
    std::vector<std::uint64_t> times;
    const std::vector<store::Frame> frames = Committed().ListRecentFramesByRadio(1000, -1).value();
    for (const store::Frame& frame : frames) {
      times.insert(times.begin(), frame.DeviceTS);
    }
    return times;
  }
};

std::vector<std::string> AllOk(std::size_t count) {
  std::vector<std::string> outcomes;
  for (std::size_t index = 0; index < count; ++index) {
    outcomes.push_back(std::to_string(index) + " ok");
  }
  return outcomes;
}

TEST_F(DispatchAllTest, MessagesGoOnInOrderAsIfDispatchedOneByOne) {
  std::vector<serialio::Tagged> messages = Frames(0, 20);
  messages.push_back({.Port = kPort, .Msg = proto::StatusReport{.RadioID = 0, .Mode = 1, .Ch = {0, 6, 0}}});
  for (serialio::Tagged& frame : Frames(20, 23)) {
    messages.push_back(std::move(frame));
  }

  EXPECT_THAT(DispatchAll(messages), ElementsAreArray(AllOk(messages.size())));
  std::vector<std::string> types;
  for (int i = 0; i < 20; ++i) {
    types.insert(types.end(), {"frame", "raw_frame"});
  }
  types.emplace_back("radio");
  for (int i = 0; i < 3; ++i) {
    types.insert(types.end(), {"frame", "raw_frame"});
  }
  EXPECT_THAT(sinks_.Types(), ElementsAreArray(types));
  std::vector<std::uint64_t> times(23);
  std::iota(times.begin(), times.end(), 0);
  EXPECT_THAT(StoredDeviceTimes(), ElementsAreArray(times));
  EXPECT_EQ(radios_.List().at(0).Frames, 23);
}

TEST_F(DispatchAllTest, OnlyTheFrameTheTableRefusesGoesNoFurther) {
  ASSERT_TRUE(pipeline_->Commit());
  store::sqlite::Database(path_, store::sqlite::kOpenReadWrite)
      .Exec(
          "CREATE TRIGGER refuse BEFORE INSERT ON frames WHEN NEW.device_ts = 5 "
          "BEGIN SELECT RAISE(ABORT, 'frames refused'); END");

  std::vector<std::string> expected = AllOk(20);
  expected[5] = "5 frames refused";
  EXPECT_THAT(DispatchAll(Frames(0, 20)), ElementsAreArray(expected));
  EXPECT_EQ(sinks_.DataOf("frame").size(), 19U);
  std::vector<std::uint64_t> times(20);
  std::iota(times.begin(), times.end(), 0);
  times.erase(times.begin() + 5);
  EXPECT_THAT(StoredDeviceTimes(), ElementsAreArray(times));
}

// Each group counts towards the limit as a whole: a trim after every group
// that takes the table past it, back to the newest frames.
TEST_F(DispatchAllTest, GroupsAreTrimmedToTheNewestFrames) {
  ASSERT_TRUE(pipeline_->SetMaxFrames(10));
  EXPECT_THAT(DispatchAll(Frames(0, 40)), ElementsAreArray(AllOk(40)));
  std::vector<std::uint64_t> times(10);
  std::iota(times.begin(), times.end(), 30);
  EXPECT_THAT(StoredDeviceTimes(), ElementsAreArray(times));
}

}  // namespace
}  // namespace marram::ingest::testing
