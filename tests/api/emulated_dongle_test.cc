// Radio control and firmware updates against the dongle emulator on a
// pseudo-terminal: the commands travel the real serial path, and the radios'
// status and firmware reports come back the same way into the radio table
// and the firmware-update progress, as the engine routes them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "dongle-emulator/emulator.h"
#include "regdomain/regdomain.h"
#include "serialio/reader.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace marram::api::testing {
namespace {

using std::chrono::milliseconds;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Commands go out on the serial link.
class LinkSender final : public CommandSender {
 public:
  explicit LinkSender(serialio::Reader& reader) : reader_(reader) {}
  void Send(ByteView frame) override { reader_.Send(frame); }

 private:
  // Not owned: the reader must outlive whatever may still send through this object.
  serialio::Reader& reader_;
};

// Generous waits for confirmations that travel a real link on a loaded
// machine; short pauses where nothing is awaited.
constexpr OtaPacing kLinkPacing{.PrimaryLeadIn = milliseconds(1),
                                .PrimaryChunkGap = milliseconds(1),
                                .Poll = milliseconds(1),
                                .ConfirmWait = milliseconds(2000),
                                .ChunkWait = milliseconds(5000)};

// Puts a serial link to the emulator in place of the recording sender. Commands leave through
// link_ and reader_; reports return through the reader's queue to the pump thread, which updates
// radios_ and firmware_. The main thread meanwhile polls those and the emulator's own record, so
// checks on them generally wait for a condition first.
class EmulatedDongleTest : public ApiTest {
 protected:
  // Skips the base class's Start, because each test chooses its quirks and pacing when it calls
  // startWith.
  void SetUp() override {}

  // Assigning an empty jthread requests a stop and joins the old thread. Without that, the pump
  // could touch firmware_ after Stop has released it.
  void TearDown() override {
    // The pump reaches into the server, so it ends first.
    pump_ = {};
    // The server goes before the link is closed, since it sends through the reader.
    Stop();
    // The reader is null when the emulator failed to start, as startWith returns before creating
    // it.
    if (reader_ != nullptr) {
      reader_->Close();
    }
    reader_.reset();
    emulator_.reset();
  }

  // Starts the emulator, the link to it and the server sending over it.
  void startWith(emulator::FirmwareQuirks quirks = {}, OtaPacing pacing = kLinkPacing) {
    emulator::Options options;
    // waitForMode sees a mode change only through these reports, so a short interval keeps the
    // tests quick.
    options.StatusEvery = milliseconds(20);
    options.FramesPerSecond = 0;
    options.Ota = quirks;
    // Each step needs the one before: the reader opens the emulator's path, the link wraps the
    // reader, and the server sends through the link.
    emulator_ = std::make_unique<emulator::DongleEmulator>(options);
    const Status started = emulator_->Start();
    ASSERT_TRUE(started) << started.error().Message();
    reader_ = std::make_unique<serialio::Reader>(std::vector<std::string>{emulator_->Path()}, 921600,
                                                 std::make_shared<serialio::Reader::Queue>(10000));
    const Status opened = reader_->Start();
    ASSERT_TRUE(opened) << opened.error().Message();
    link_ = std::make_unique<LinkSender>(*reader_);
    Start({.Sender = link_.get(), .Pacing = pacing});
    // Started last because the pump dereferences firmware_, which Start creates.
    pump_ = std::jthread([this](const std::stop_token& stop) { pump(stop); });
  }

  // The engine's part: status reports into the radio table, firmware
  // reports into the progress.
  void pump(const std::stop_token& stop) {
    // The loop ends when Pop returns nothing; TearDown counts on its stop request bringing that
    // about, or the join would not return.
    while (auto tagged = reader_->C()->Pop(stop)) {
      if (const auto* status = std::get_if<proto::StatusReport>(&tagged->Msg)) {
        radios_.SetStatus(tagged->Port, *status);
      } else if (const auto* ota = std::get_if<proto::OtaStatus>(&tagged->Msg)) {
        // This is how the emulator's confirmations reach the running transfer. Messages of other
        // kinds are taken off the queue and dropped.
        firmware_->Progress().Update(ota->Target, ota->Received, ota->State);
      }
    }
  }

  // What the emulator received, in order, as DescribeCommand writes it.
  std::vector<std::string> received() const {
    std::vector<std::string> out;
    for (const emulator::ReceivedCommand& c : emulator_->Commands()) {
      const std::string text = DescribeCommand(c.Cmd);
      // A relayed command is recorded with the radio it was meant for, so the prefix is added here
      // to give the same text as for a relay frame, such as "relay 3: stop".
      out.push_back(c.Relay ? fmt::format("relay {}: {}", *c.Relay, text) : text);
    }
    return out;
  }

  // The received commands once there are at least `n`: the last of a
  // transfer's commands may still be on its way when the transfer ends.
  std::vector<std::string> receivedAtLeast(std::size_t n) const {
    std::vector<std::string> got;
    // On a timeout the shorter list is returned as it is, so the caller's comparison fails and
    // shows what did arrive. The list may also be longer than `n`, which exposes surplus commands.
    marram::testing::WaitUntil([&] { return (got = received()).size() >= n; });
    return got;
  }

  // Waits until the radio table shows the radio in `mode`.
  bool waitForMode(int radioID, int mode) {
    // The table is read afresh on every poll, because the pump changes it meanwhile. The result is
    // false if the mode has not appeared by the deadline.
    return marram::testing::WaitUntil([&] {
      for (const radios::Radio& r : radios_.List()) {
        if (r.RadioID == radioID && r.Mode == mode) {
          return true;
        }
      }
      return false;
    });
  }

  // The assertion leaves only this helper: a refused request marks the test as failed, but the
  // calling test runs on.
  void post(const std::string& target, const std::string& body) {
    const HttpReply reply = Client().Post(target, body);
    ASSERT_EQ(reply.Status, 200U) << target << " " << body << ": " << reply.Body;
  }

  std::unique_ptr<emulator::DongleEmulator> emulator_;
  std::unique_ptr<serialio::Reader> reader_;
  std::unique_ptr<LinkSender> link_;
  std::jthread pump_;
  marram::testing::LogCapture log_;
};

TEST_F(EmulatedDongleTest, RolesDecideWhichRadiosCaptureAndTuningIsStoredPerRadio) {
  startWith();
  post("/api/radio_role", R"({"radio_id":1,"role":"wids","country":"JP"})");
  post("/api/radio_role", R"({"radio_id":2,"role":"idle"})");
  post("/api/start", "");
  // Radios 0 and 3 have no role, so a start that names no radio reaches them. Radio 1 watches and
  // radio 2 is idle, so neither may be running afterwards.
  ASSERT_TRUE(waitForMode(0, 1));
  ASSERT_TRUE(waitForMode(3, 1));
  EXPECT_TRUE(emulator_->Radio(0).Running);
  EXPECT_FALSE(emulator_->Radio(1).Running);
  EXPECT_FALSE(emulator_->Radio(2).Running);
  EXPECT_TRUE(emulator_->Radio(3).Running);

  // The watching radio hops every Japanese channel.
  const auto jpChannels = regdomain::Lookup("JP").first.Channels;
  std::vector<proto::ChannelRef> jp;
  for (const std::uint8_t channel : jpChannels) {
    jp.push_back({.Band = 0, .Channel = channel, .Width = 0});
  }
  EXPECT_EQ(emulator_->Radio(1).HopSet, jp);
  // The role request named no dwell time, so 250 is what the server fills in.
  EXPECT_EQ(emulator_->Radio(1).HopDwellMs, 250);

  // A broadcast channel reaches the radios whose roles allow surveying.
  post("/api/channel", R"({"band":0,"channel":11})");
  // Naming a radio overrides its role: radio 2 is idle and missed the broadcast, yet it is tuned
  // to channel 44.
  post("/api/channel", R"({"band":1,"channel":44,"radio_id":2})");
  post("/api/hopset", R"({"channels":[1,6,11],"dwell_ms":100,"radio_id":3})");
  post("/api/stop", R"({"radio_id":0})");
  // The stop was posted last and shares one link with the tuning commands, so seeing its effect
  // means they have arrived too.
  ASSERT_TRUE(waitForMode(0, 0));
  EXPECT_EQ(emulator_->Radio(0).Ch, (proto::ChannelRef{0, 11, 0}));
  EXPECT_EQ(emulator_->Radio(2).Ch, (proto::ChannelRef{1, 44, 0}));
  EXPECT_EQ(emulator_->Radio(3).HopSet, (std::vector<proto::ChannelRef>{{0, 1, 0}, {0, 6, 0}, {0, 11, 0}}));
  EXPECT_EQ(emulator_->Radio(3).HopDwellMs, 100);
  EXPECT_TRUE(emulator_->Radio(3).Running);

  // Only tuning addressed to one radio is stored, so the broadcast of channel 11 leaves no entry
  // for radio 0. A hop set is stored with channel 0, a fixed channel with an empty hop list and a
  // dwell of 0.
  const auto stored = db_->RadioChannels();
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(*stored, (std::map<std::int64_t, store::RadioChannel>{
                         {1,
                          {.Band = 0,
                           .Channel = 0,
                           .Width = 0,
                           .HopChannels = {jpChannels.begin(), jpChannels.end()},
                           .HopDwellMs = 250}},
                         {2, {.Band = 1, .Channel = 44, .Width = 0, .HopChannels = {}, .HopDwellMs = 0}},
                         {3, {.Band = 0, .Channel = 0, .Width = 0, .HopChannels = {1, 6, 11}, .HopDwellMs = 100}},
                     }));
}

TEST_F(EmulatedDongleTest, PrimaryIsStreamedAndItsCaptureResumed) {
  // The primary's transfer is paced by these two pauses rather than by confirmations, so they are
  // longer here than in kLinkPacing.
  startWith({}, {.PrimaryLeadIn = milliseconds(400), .PrimaryChunkGap = milliseconds(8)});
  post("/api/start", R"({"radio_id":0})");
  ASSERT_TRUE(waitForMode(0, 1));
  const std::string img = FirmwareImage(1500);
  Flash("", img);
  // Flash returns once the host's side is finished, while the emulator may still be reading the
  // last commands from the link.
  ASSERT_TRUE(marram::testing::WaitUntil([&] { return emulator_->Firmware(0).State == emulator::kOtaComplete; }));
  EXPECT_EQ(emulator_->Firmware(0).Received, 1500U);
  // The first start is the test's own request; the update adds the stop and the final start around
  // the transfer. Chunks hold at most 512 bytes, so 1500 splits into 512 + 512 + 476.
  const std::vector<std::string> expected = {"relay 0: start",    "relay 0: stop",       DescribeOtaBegin(0, img),
                                             "ota_data 0 @0+512", "ota_data 0 @512+512", "ota_data 0 @1024+476",
                                             "ota_end 0",         "relay 0: start"};
  EXPECT_THAT(receivedAtLeast(expected.size()), ElementsAreArray(expected));
}

TEST_F(EmulatedDongleTest, SatellitesConfirmEveryStepAndAreFlashedInTurn) {
  startWith();
  const std::string img = FirmwareImage(1100);
  const HttpReply reply = Flash("?target=satellites", img);
  EXPECT_THAT(reply.Body, HasSubstr(R"("size":1100,"targets":[1,2,3])"));
  for (std::uint8_t target = 1; target <= 3; ++target) {
    EXPECT_EQ(emulator_->Firmware(target).State, emulator::kOtaComplete) << int(target);
    EXPECT_EQ(emulator_->Firmware(target).Received, 1100U) << int(target);
  }
  // Each satellite gets five commands, 15 in all, and the order shows that one is finished before
  // the next begins. The last chunk is 1100 - 1024 = 76 bytes. No radio was capturing, so no stop
  // or start appears.
  std::vector<std::string> expected;
  for (int target = 1; target <= 3; ++target) {
    expected.insert(expected.end(), {DescribeOtaBegin(target, img), fmt::format("ota_data {} @0+512", target),
                                     fmt::format("ota_data {} @512+512", target),
                                     fmt::format("ota_data {} @1024+76", target), fmt::format("ota_end {}", target)});
  }
  EXPECT_THAT(receivedAtLeast(expected.size()), ElementsAreArray(expected));
  // Resends and failures are logged with this prefix, so a count of 0 shows that every step was
  // confirmed at the first attempt.
  EXPECT_EQ(log_.Count("OTA: "), 0);
}

TEST_F(EmulatedDongleTest, StalledSatelliteIsResentEachChunkThenAborted) {
  OtaPacing pacing = kLinkPacing;
  // The stalled chunk is waited for eight times, which takes about 2.4 s at this setting instead
  // of 40 s with kLinkPacing.
  pacing.ChunkWait = milliseconds(300);
  startWith({.StallChunksAt = 512}, pacing);
  // Radio 3 captures while radio 1 is the target, so the test also shows that the pause is not
  // limited to the radio being flashed.
  post("/api/start", R"({"radio_id":3})");
  ASSERT_TRUE(waitForMode(3, 1));
  const std::string img = FirmwareImage(1500);
  Flash("?target=1", img);
  std::vector<std::string> got;
  // The same text also opens the list, from the test's own request. As Flash has already waited
  // for the transfer to end, finding it last means that capture was resumed.
  ASSERT_TRUE(marram::testing::WaitUntil([&] {
    got = received();
    return !got.empty() && got.back() == "relay 3: start";
  }));
  // Capture is paused first and resumed after the abort.
  ASSERT_GE(got.size(), 4U);
  EXPECT_EQ(got[1], "relay 3: stop");
  EXPECT_EQ(got[got.size() - 2], "ota_abort 1");
  // One first attempt and seven resends make eight, which matches the seven log lines below. The
  // chunk at offset 0 lies before the stall and is confirmed.
  EXPECT_EQ(std::count(got.begin(), got.end(), "ota_data 1 @512+512"), 8);
  EXPECT_THAT(got, ::testing::Not(Contains("ota_data 1 @1024+476")));
  EXPECT_THAT(got, ::testing::Not(Contains("ota_end 1")));
  EXPECT_EQ(log_.Count("OTA: target 1 chunk at offset 512 not yet confirmed — resending"), 7);
  EXPECT_EQ(log_.Count("OTA: target 1 never acknowledged the chunk at offset 512 after retries"), 1);
  EXPECT_EQ(emulator_->Firmware(1).State, emulator::kOtaIdle);
  EXPECT_TRUE(waitForMode(3, 1));
}

TEST_F(EmulatedDongleTest, SatelliteThatNeverBeginsGetsNoData) {
  OtaPacing pacing = kLinkPacing;
  pacing.ConfirmWait = milliseconds(100);
  startWith({.AckBegin = false}, pacing);
  const std::string img = FirmwareImage(100);
  Flash("?target=3", img);
  // The begin command is sent once and repeated three times. Any data sent after it would make the
  // list longer and fail the comparison.
  const std::vector<std::string> expected(4, DescribeOtaBegin(3, img));
  EXPECT_THAT(receivedAtLeast(expected.size()), ElementsAreArray(expected));
  EXPECT_EQ(log_.Count("OTA: target 3 never confirmed OTA_BEGIN — aborting before sending any data"), 1);
}

TEST_F(EmulatedDongleTest, UnconfirmedEndIsResentButTheImageArrives) {
  OtaPacing pacing = kLinkPacing;
  pacing.ConfirmWait = milliseconds(200);
  startWith({.AckEnd = false}, pacing);
  const std::string img = FirmwareImage(100);
  Flash("?target=2", img);
  // Begin and data are confirmed, so each goes out once; the end command is sent once and resent
  // four times, giving five entries and four log lines.
  const std::vector<std::string> expected = {
      DescribeOtaBegin(2, img), "ota_data 2 @0+100", "ota_end 2", "ota_end 2", "ota_end 2", "ota_end 2", "ota_end 2"};
  EXPECT_THAT(receivedAtLeast(expected.size()), ElementsAreArray(expected));
  EXPECT_EQ(log_.Count("OTA: no confirmation of OTA_END for target 2 yet — resending"), 4);
  EXPECT_EQ(log_.Count("OTA: target 2 never confirmed OTA_END — it may have still succeeded"), 1);
  // The emulator acted on the end command and merely kept silent, so the image is complete
  // although the host could not confirm it.
  EXPECT_EQ(emulator_->Firmware(2).State, emulator::kOtaComplete);
}

TEST_F(EmulatedDongleTest, SecondUpdateWhileOneRunsIsRefused) {
  // With kLinkPacing each unconfirmed begin is waited for 2 s, which keeps the first update
  // running while the second is posted.
  startWith({.AckBegin = false});
  // Uploaded directly, because Flash would wait for the transfer to end and leave nothing to
  // collide with.
  ASSERT_EQ(Client().Upload("/api/ota?target=1", FirmwareImage(10)).Status, 200U);
  EXPECT_TRUE(firmware_->InProgress());
  // A different target is refused as well: one update at a time holds for all radios together, not
  // for each.
  const HttpReply busy = Client().Upload("/api/ota?target=0", FirmwareImage(10));
  EXPECT_EQ(busy.Status, 409U);
  EXPECT_EQ(busy.Body, R"({"error":"an OTA update is already in progress"})"
                       "\n");
}

}  // namespace
}  // namespace marram::api::testing
