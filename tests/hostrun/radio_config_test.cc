// What the engine tells the radios by itself: the greeting, and each radio's
// persisted channel plan whenever it reports its capabilities.

#include <string>
#include <variant>
#include <vector>

#include "engine_fixture.h"
#include "store/sqlite.h"

namespace marram::hostrun::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using RadioConfigTest = EngineTest;

// The command that holds a radio on a single channel, the form expected for a plan without hop
// channels.
proto::Command Pinned(std::uint8_t band, std::uint8_t channel, std::uint8_t width) {
  return proto::SetChannelCmd{{band, channel, width}};
}

TEST_F(RadioConfigTest, GreetingThenEveryRadioGetsItsOwnPlanOnEachCapabilityReport) {
  {
    // The plans are written before the engine starts, and the scope closes this store before the
    // engine opens the same file.
    Result<std::unique_ptr<store::Store>> db = store::Store::Open(dbPath_);
    ASSERT_TRUE(db);
    // Radio 1 hops and radio 2 is pinned. Radios 0 and 3 get no entry, so they must fall back to
    // `options.Channel`, which is 3.
    ASSERT_TRUE((*db)->Write().SetRadioChannel(1, {.Band = 0, .HopChannels = {1, 6, 11}, .HopDwellMs = 200}));
    ASSERT_TRUE((*db)->Write().SetRadioChannel(2, {.Band = 1, .Channel = 36, .Width = 1}));
  }
  emulator::DongleEmulator& dongle = plugIn();
  Options options = serialOn(dongle.Path());
  options.Channel = 3;
  startHost(options);

  // The emulator answers the greeting with a capability report from each of its four radios, and
  // each report should bring that radio one relayed plan.
  ASSERT_TRUE(WaitUntil([&] {
    for (std::uint8_t radio = 0; radio < 4; ++radio) {
      if (RelayedTo(dongle, radio).empty()) {
        return false;
      }
    }
    return true;
  }));
  // The greeting comes first and is the only broadcast: capture is not
  // started.
  EXPECT_TRUE(std::holds_alternative<proto::GetCapsCmd>(dongle.Commands().front().Cmd));
  EXPECT_FALSE(dongle.Commands().front().Relay.has_value());
  EXPECT_EQ(Broadcasts<proto::GetCapsCmd>(dongle), 1);
  // One greeting plus four plans; a fifth plan or a start command would show up here.
  EXPECT_EQ(dongle.Commands().size(), 5U);
  EXPECT_THAT(RelayedTo(dongle, 0), ElementsAre(Pinned(0, 3, 0)));
  // Each hop channel is expanded to a band, channel, width triple using the plan's band, so 6 in
  // band 0 becomes {0, 6, 0}.
  EXPECT_THAT(RelayedTo(dongle, 1),
              ElementsAre(proto::Command(proto::SetChannelSetCmd{{{0, 1, 0}, {0, 6, 0}, {0, 11, 0}}, 200})));
  EXPECT_THAT(RelayedTo(dongle, 2), ElementsAre(Pinned(1, 36, 1)));
  EXPECT_THAT(RelayedTo(dongle, 3), ElementsAre(Pinned(0, 3, 0)));
  EXPECT_FALSE(dongle.Radio(0).Running);

  // The setting is read afresh for every report.
  ASSERT_TRUE(store::RunWrite(host_->Writes(),
                              [](store::Writer& w) { return w.SetRadioChannel(0, {.Band = 0, .Channel = 11}); }));
  // A report from radio 0 alone is enough to have its plan sent again. The stored channel 11 now
  // wins over the 3 from the options, and the two relayed commands are the first plan and this
  // one.
  dongle.EmitReport(proto::RadioCaps{.RadioID = 0, .BandMask = 3});
  ASSERT_TRUE(WaitUntil([&] { return RelayedTo(dongle, 0).size() == 2; }));
  EXPECT_EQ(RelayedTo(dongle, 0).back(), Pinned(0, 11, 0));
  EXPECT_EQ(dongle.Radio(0).Ch, (proto::ChannelRef{0, 11, 0}));
}

// One country setting with what the survey should make of it: the channels to hop, the domain text
// in the log, and whether the country is warned about as unrecognized.
struct SurveyCase {
  std::string Country;
  std::vector<std::uint8_t> Channels;
  std::string Domain;
  bool Warned;
};

class SurveyTest : public EngineTest, public ::testing::WithParamInterface<SurveyCase> {};

// In survey mode the hop set is broadcast to the whole dongle right after the greeting, and the
// stored or default plans stay unused, so nothing may be relayed to a single radio.
TEST_P(SurveyTest, GreetingSetsTheCountryHoppingAndCapabilityReportsChangeNothing) {
  const SurveyCase& c = GetParam();
  emulator::DongleEmulator& dongle = plugIn();
  Options options = serialOn(dongle.Path());
  options.Survey = true;
  options.Country = c.Country;
  options.SurveyDwellMs = 65536 + 300;  // written by its low 16 bits
  startHost(options);

  ASSERT_TRUE(WaitUntil([&] { return dongle.Commands().size() >= 2; }));
  std::vector<proto::ChannelRef> hops;
  hops.reserve(c.Channels.size());
  for (const std::uint8_t channel : c.Channels) {
    hops.push_back({0, channel, 0});
  }
  EXPECT_FALSE(dongle.Commands().at(1).Relay.has_value());
  // 65836 - 65536 leaves 300 in the command, while the log line checked below still shows the full
  // 65836.
  EXPECT_EQ(dongle.Commands().at(1).Cmd, proto::Command(proto::SetChannelSetCmd{hops, 300}));

  // The four capability reports answering the greeting have been written
  // once the barrier's command is taken; a frame behind them shows when the
  // dispatch loop has handled them.
  barrier(dongle);
  dongle.EmitCapturedFrame(0, Bytes{0xd4, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6}, -40);
  ASSERT_TRUE(WaitUntil([&] { return host_->FrameCount() == 1; }));
  // Any plan sent in answer to the reports would arrive ahead of this barrier's command, so empty
  // lists now prove that none was sent. The barrier relays to radio 7 and therefore stays out of
  // the lists for radios 0 to 3.
  barrier(dongle);
  for (std::uint8_t radio = 0; radio < 4; ++radio) {
    EXPECT_THAT(RelayedTo(dongle, radio), IsEmpty()) << "radio " << int{radio};
  }

  const std::string surveyLine = "survey mode: hopping " + std::to_string(c.Channels.size()) + " channels (" +
                                 c.Domain +
                                 ") at 65836ms/channel — capture not started; use the dashboard or POST /api/start";
  EXPECT_EQ(log_.Count(surveyLine), 1);
  EXPECT_EQ(log_.Count("WARNING: country \"" + c.Country + "\" not recognized — using the conservative fallback (" +
                       c.Domain + "). Set MARRAM_COUNTRY to your real region for full legal channel coverage."),
            c.Warned ? 1 : 0);
}

// The country also becomes the test's name suffix, so it must be unique among the cases and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Countries, SurveyTest,
                         ::testing::Values(SurveyCase{"gb",
                                                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
                                                      "ETSI (EU and most of the rest of the world)",
                                                      false},
                                           // Three letters: not upper-cased, not found.
                                           SurveyCase{"usa",
                                                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                                      "unrecognized country — conservative fallback (1-11)",
                                                      true}),
                         [](const auto& testInfo) { return testInfo.param.Country; });

TEST_F(RadioConfigTest, PipelineErrorIsLoggedAndTheNextMessageIsHandled) {
  {
    // Opening the store once creates the tables, since the trigger below needs `frames` to exist.
    Result<std::unique_ptr<store::Store>> db = store::Store::Open(dbPath_);
    ASSERT_TRUE(db);
  }
  {
    store::sqlite::Database raw(dbPath_, store::sqlite::kOpenReadWrite);
    // Makes each insert into `frames` fail with a known text while other tables keep working, so
    // radio plans can still be looked up.
    raw.Exec("CREATE TRIGGER refuse_frames BEFORE INSERT ON frames BEGIN SELECT RAISE(FAIL, 'frames refused'); END");
  }
  emulator::DongleEmulator& dongle = plugIn();
  startHost(serialOn(dongle.Path()));
  // Waits for the last radio's plan so that the start-up reports are out of the way; radio 0 then
  // has one command, and a second can only come from the report below.
  ASSERT_TRUE(WaitUntil([&] { return RelayedTo(dongle, 3).size() == 1; }));

  dongle.EmitCapturedFrame(0, Bytes{0xd4, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6}, -40);
  // Sent behind the refused frame on the same link, so the plan it triggers shows that the loop
  // went on after the error.
  dongle.EmitReport(proto::RadioCaps{.RadioID = 0, .BandMask = 3});
  ASSERT_TRUE(WaitUntil([&] { return RelayedTo(dongle, 0).size() == 2; }));
  EXPECT_EQ(log_.Count("dispatch error (port=" + dongle.Path() + "): frames refused"), 1);
  // A frame that could not be stored is not counted as handled.
  EXPECT_EQ(host_->FrameCount(), 0);
}

}  // namespace
}  // namespace marram::hostrun::testing
