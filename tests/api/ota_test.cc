// Firmware updates: the targets, the refusals, and the transfer itself as the
// radios see it, with a stand-in device answering (or not) through the
// progress reports.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/ota.h"
#include "api/ota_progress.h"
#include "api_fixture.h"
#include "common/signal.h"
#include "proto/crc.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace marram::api::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(ParseOtaTargetsTest, NamesRadiosZeroToThree) {
  const struct {
    // Empty text means the primary alone. Blanks around an item are dropped, a plus sign is
    // allowed, and order and duplicates are kept: "2,0,2" gives three targets, not two.
    std::string text;
    std::vector<int> targets;
  } valid[] = {
      {"", {0}}, {"satellites", {1, 2, 3}}, {" 1 , 3 ", {1, 3}}, {"2,0,2", {2, 0, 2}}, {"+3", {3}}, {"\t0", {0}},
  };
  for (const auto& c : valid) {
    SCOPED_TRACE(c.text);
    const auto targets = parseOtaTargets(c.text);
    ASSERT_TRUE(targets) << targets.error().Message();
    EXPECT_EQ(*targets, c.targets);
  }
  // Refused are numbers out of range, empty items (a trailing comma makes one, and so does a lone
  // blank), blanks inside an item, and the word "satellites" in another case or mixed with
  // numbers. Every refusal carries the same message.
  for (const std::string text : {"4", "-1", "1,,2", "1,", " ", "x", "1 2", "Satellites", "satellites,1", "01x"}) {
    SCOPED_TRACE(text);
    const auto targets = parseOtaTargets(text);
    ASSERT_FALSE(targets);
    EXPECT_EQ(targets.error().Message(),
              "radio_id must be 0..3 (0=primary, 1..3=a satellite slot) or omitted for every radio");
  }
}

// How the stand-in satellite answers the firmware commands.
struct Satellite {
  // When false, the begin command draws no report, which the transfer sees as a radio that is
  // silent.
  bool ConfirmBegin = true;
  // Chunks are confirmed while their end is at most this.
  std::uint32_t ConfirmUpTo = std::numeric_limits<std::uint32_t>::max();
  // The state reported after the end command, if any.
  std::optional<std::uint8_t> EndState = kOtaComplete;
};

// Runs transfers against a scripted device: answerAs hooks into the sender, and each command sent
// is answered, or not, by a progress report, which is what the transfer waits for. The tests then
// compare the commands sent and the warnings logged.
class OtaTest : public ApiTest {
 protected:
  void answerAs(const Satellite& satellite) {
    // The script is copied into the callback, since the argument may be a temporary, while the
    // progress object is held by reference. A test that calls Start therefore does so before
    // answerAs.
    sender_.SetDevice([&progress = firmware_->Progress(), satellite](const proto::Command& command) {
      if (const auto* begin = std::get_if<proto::OtaBeginCmd>(&command)) {
        if (satellite.ConfirmBegin) {
          progress.Update(begin->Target, 0, kOtaReceiving);
        }
      } else if (const auto* data = std::get_if<proto::OtaDataCmd>(&command)) {
        // Progress is reported as the end of the chunk, not its start: offset 512 with 88 bytes
        // reports 600.
        const auto end = static_cast<std::uint32_t>(data->Offset + data->Chunk.size());
        if (end <= satellite.ConfirmUpTo) {
          progress.Update(data->Target, end, kOtaReceiving);
        }
      } else if (const auto* finish = std::get_if<proto::OtaEndCmd>(&command)) {
        // The byte count is repeated unchanged and only the state moves on. With no EndState the
        // end command goes unanswered.
        if (satellite.EndState) {
          progress.Update(finish->Target, progress.Get(finish->Target), *satellite.EndState);
        }
      }
    });
  }

  marram::testing::LogCapture log_;
};

TEST_F(OtaTest, PrimaryIsStreamedInChunksAndCaptureResumed) {
  // Radio 0 captures; radio 2 is idle and radio 3 in another mode: neither is
  // stopped or restarted.
  radios_.SetStatus("p", {.RadioID = 0, .Mode = 1});
  radios_.SetStatus("p", {.RadioID = 2, .Mode = 0});
  radios_.SetStatus("p", {.RadioID = 3, .Mode = 3});
  const std::string img = FirmwareImage(1000);
  const HttpReply reply = Flash("", img);
  EXPECT_EQ(reply.Status, 200U);
  // The expected checksum covers exactly the uploaded bytes; the cast is needed because the image
  // is held as a string of char.
  const auto crc = proto::Crc32({reinterpret_cast<const std::uint8_t*>(img.data()), img.size()});
  EXPECT_EQ(reply.Body, fmt::format(R"({{"crc":{},"ok":true,"size":1000,"targets":[0]}})"
                                    "\n",
                                    crc));
  // 1000 bytes split into 512 and a short last chunk of 488. No device answers in this test, yet
  // each command to the primary goes out just once, so radio 0 does not wait for confirmations as
  // the satellites do.
  EXPECT_THAT(sender_.Sent(), ElementsAre("relay 0: stop", DescribeOtaBegin(0, img), "ota_data 0 @0+512",
                                          "ota_data 0 @512+488", "ota_end 0", "relay 0: start"));
}

TEST_F(OtaTest, SatellitesConfirmEveryStepAndAreFlashedInTurn) {
  answerAs({});
  const std::string img = FirmwareImage(600);
  const HttpReply reply = Flash("?target=satellites", img);
  EXPECT_THAT(reply.Body, ::testing::HasSubstr(R"("targets":[1,2,3])"));
  std::vector<std::string> expected;
  for (int target = 1; target <= 3; ++target) {
    // A target gets its begin, both chunks (512 + 88 = 600) and its end before the next target
    // sees anything.
    expected.insert(expected.end(), {DescribeOtaBegin(target, img), fmt::format("ota_data {} @0+512", target),
                                     fmt::format("ota_data {} @512+88", target), fmt::format("ota_end {}", target)});
  }
  EXPECT_THAT(sender_.Sent(), ElementsAreArray(expected));
  EXPECT_EQ(log_.Count("OTA: "), 0);
}

TEST_F(OtaTest, StalledChunkIsResentThenAborted) {
  // With this limit the chunks ending at 512 and 1024 are confirmed, while the third, which would
  // end at 1536, never is.
  answerAs({.ConfirmUpTo = 1024});
  radios_.SetStatus("p", {.RadioID = 1, .Mode = 1});
  const std::string img = FirmwareImage(2000);
  Flash("?target=1", img);
  std::vector<std::string> expected = {"relay 1: stop", DescribeOtaBegin(1, img), "ota_data 1 @0+512",
                                       "ota_data 1 @512+512"};
  // Eight sends in all: the first one and seven resends. Capture is started again after the abort
  // too, so a failed update does not leave the radio stopped.
  expected.insert(expected.end(), 8, "ota_data 1 @1024+512");
  expected.insert(expected.end(), {"ota_abort 1", "relay 1: start"});
  EXPECT_THAT(sender_.Sent(), ElementsAreArray(expected));
  // Attempts are numbered from 2 because the first send is not a resend; the total of 7 below
  // rules out further warnings.
  for (int attempt = 2; attempt <= 8; ++attempt) {
    EXPECT_EQ(log_.Count(fmt::format("OTA: target 1 chunk at offset 1024 not yet confirmed — resending (attempt {}/8)",
                                     attempt)),
              1);
  }
  EXPECT_EQ(log_.Count("not yet confirmed"), 7);
  EXPECT_EQ(log_.Count("OTA: target 1 never acknowledged the chunk at offset 1024 after retries — aborting rather "
                       "than send a corrupt image"),
            1);
}

TEST_F(OtaTest, UnconfirmedBeginSendsNoDataAndTheNextTargetIsTried) {
  // Radio 1 never answers; radio 2 confirms everything.
  sender_.SetDevice([&progress = firmware_->Progress()](const proto::Command& command) {
    // Replies are given only for target 2, so any command for target 1 meets silence.
    if (const auto* b = std::get_if<proto::OtaBeginCmd>(&command); b != nullptr && b->Target == 2) {
      progress.Update(2, 0, kOtaReceiving);
    } else if (const auto* d = std::get_if<proto::OtaDataCmd>(&command); d != nullptr && d->Target == 2) {
      progress.Update(2, static_cast<std::uint32_t>(d->Offset + d->Chunk.size()), kOtaReceiving);
    } else if (const auto* e = std::get_if<proto::OtaEndCmd>(&command); e != nullptr && e->Target == 2) {
      progress.Update(2, 10, kOtaComplete);
    }
  });
  const std::string img = FirmwareImage(10);
  Flash("?target=1,2", img);
  // Target 1 gets four begins and then nothing, not even an abort, since no data was sent. Its
  // failure does not end the run: target 2 is flashed in full.
  EXPECT_THAT(sender_.Sent(),
              ElementsAre(DescribeOtaBegin(1, img), DescribeOtaBegin(1, img), DescribeOtaBegin(1, img),
                          DescribeOtaBegin(1, img), DescribeOtaBegin(2, img), "ota_data 2 @0+10", "ota_end 2"));
  EXPECT_EQ(log_.Count("OTA: target 1 never confirmed OTA_BEGIN — aborting before sending any data"), 1);
}

TEST_F(OtaTest, UnconfirmedEndIsResentAndReported) {
  answerAs({.EndState = std::nullopt});
  const std::string img = FirmwareImage(10);
  Flash("?target=3", img);
  // The end command is sent once and resent four times, as attempts 2 to 5. No abort follows,
  // because the image may already be in place and only the report lost.
  EXPECT_THAT(sender_.Sent(), ElementsAre(DescribeOtaBegin(3, img), "ota_data 3 @0+10", "ota_end 3", "ota_end 3",
                                          "ota_end 3", "ota_end 3", "ota_end 3"));
  for (int attempt = 2; attempt <= 5; ++attempt) {
    EXPECT_EQ(
        log_.Count(fmt::format("OTA: no confirmation of OTA_END for target 3 yet — resending (attempt {}/5)", attempt)),
        1);
  }
  EXPECT_EQ(log_.Count("OTA: target 3 never confirmed OTA_END — it may have still succeeded (the ack itself can be "
                       "lost); check /api/radios"),
            1);
}

TEST_F(OtaTest, ErrorReportEndsTheWaitLikeSuccess) {
  answerAs({.EndState = kOtaError});
  const std::string img = FirmwareImage(10);
  Flash("?target=2", img);
  // A reported error is still an answer, so the end command is not resent and no warning is
  // logged.
  EXPECT_THAT(sender_.Sent(), ElementsAre(DescribeOtaBegin(2, img), "ota_data 2 @0+10", "ota_end 2"));
  EXPECT_EQ(log_.Count("OTA: "), 0);
}

TEST_F(OtaTest, OneTransferAtATime) {
  OneShot began;
  OneShot release;
  // The transfer must not stay blocked if the test fails early.
  struct ReleaseAtExit {
    // Declared after the event it raises, so it is destroyed first, while that event still exists.
    OneShot& release;
    ~ReleaseAtExit() { release.Raise(); }
  } releaseAtExit{release};
  sender_.SetDevice([&](const proto::Command& command) {
    // Blocking inside the begin command holds the transfer open. The upload below still answers
    // 200, which shows that the reply does not wait for the transfer to finish.
    if (std::holds_alternative<proto::OtaBeginCmd>(command)) {
      began.Raise();
      release.Wait();
    }
  });
  ASSERT_EQ(Client().Upload("/api/ota", FirmwareImage(10)).Status, 200U);
  ASSERT_TRUE(began.WaitFor(marram::testing::kDefaultDeadline));
  EXPECT_TRUE(firmware_->InProgress());
  const HttpReply busy = Client().Upload("/api/ota", FirmwareImage(10));
  EXPECT_EQ(busy.Status, 409U);
  EXPECT_EQ(busy.Body, R"({"error":"an OTA update is already in progress"})"
                       "\n");
  release.Raise();
  // Releasing the device only lets the transfer carry on, so the test waits for it to end before
  // uploading again. The release stays raised, and the later begin passes without blocking.
  ASSERT_TRUE(marram::testing::WaitUntil([&] { return !firmware_->InProgress(); }));
  EXPECT_EQ(Flash("", FirmwareImage(10)).Status, 200U);
}

TEST_F(OtaTest, ImageSizeIsLimited) {
  // One byte over the limit is refused before a transfer starts: nothing is in progress and no
  // command has been sent.
  const HttpReply tooLarge = Client().Upload("/api/ota", FirmwareImage(kMaxFirmwareImage + 1));
  EXPECT_EQ(tooLarge.Status, 413U);
  EXPECT_EQ(tooLarge.Body, R"({"error":"request body too large"})"
                           "\n");
  EXPECT_FALSE(firmware_->InProgress());
  EXPECT_TRUE(sender_.Sent().empty());

  const HttpReply largest = Flash("", FirmwareImage(kMaxFirmwareImage));
  EXPECT_EQ(largest.Status, 200U);
  const auto sent = sender_.Sent();
  // The two extra commands are the begin and the end. The limit is a whole number of chunks, so
  // the last data command, second from the end, is a full 512 bytes.
  ASSERT_EQ(sent.size(), kMaxFirmwareImage / kOtaChunkSize + 2);
  EXPECT_EQ(sent[sent.size() - 2], fmt::format("ota_data 0 @{}+512", kMaxFirmwareImage - kOtaChunkSize));
}

TEST_F(OtaTest, ShutdownInterruptsATransferAndResumesCapture) {
  // The wait for a begin's confirmation must outlast the moment Stop is called, because the list
  // below allows only one begin.
  Start({.Pacing = OtaPacing{}});
  answerAs({.ConfirmBegin = false});
  radios_.SetStatus("p", {.RadioID = 2, .Mode = 1});
  ASSERT_EQ(Client().Upload("/api/ota?target=1", FirmwareImage(10)).Status, 200U);
  // The two commands are the stop for radio 2 and the begin for target 1. Radio 2 is paused for
  // the update although it is not a target.
  ASSERT_TRUE(marram::testing::WaitUntil([&] { return sender_.Sent().size() == 2; }));
  Stop();
  // Read straight after Stop, so the abort and the restart of capture must both have been sent by
  // the time Stop returns.
  EXPECT_THAT(sender_.Sent(),
              ElementsAre("relay 2: stop", DescribeOtaBegin(1, FirmwareImage(10)), "ota_abort 1", "relay 2: start"));
  EXPECT_EQ(log_.Count("OTA: target 1 transfer interrupted by shutdown — aborting"), 1);
}

}  // namespace
}  // namespace marram::api::testing
