// Link supervision over dongle emulators: reopening a lost link, detecting
// dongles through the port listing, the watchdog closing a silent link, and
// the radios' link state following their port.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "common/clock.h"
#include "engine_fixture.h"
#include "hostrun/supervision.h"

namespace marram::hostrun::testing {
namespace {

// Every radio has been greeted and given its channel.
bool Configured(const emulator::DongleEmulator& dongle) {
  for (std::uint8_t radio = 0; radio < 4; ++radio) {
    if (RelayedTo(dongle, radio).empty()) {
      return false;
    }
  }
  return Broadcasts<proto::GetCapsCmd>(dongle) == 1;
}

class SupervisionTest : public EngineTest {
 protected:
  // A quiet dongle behind a link that keeps one name while it is replugged.
  emulator::Options linkedDongle() const {
    emulator::Options options = QuietDongle();
    options.Link = link_;
    return options;
  }

  // Plugs a dongle in behind the link and starts the engine on it; returns
  // once every radio is configured.
  emulator::DongleEmulator& startOnLink() {
    emulator::DongleEmulator& dongle = plugIn(linkedDongle());
    startHost(serialOn(link_));
    EXPECT_TRUE(WaitUntil([&] { return Configured(dongle); }));
    return dongle;
  }

  const std::string link_ = (dir_ / "ttyDongle").string();
};

TEST_F(SupervisionTest, LostPortIsReopenedUnderItsNameAndGreetedAgain) {
  emulator::DongleEmulator& first = startOnLink();
  EXPECT_EQ(host_->PortsDesc(), link_);
  EXPECT_TRUE(host_->Stats().Connected);

  first.Unplug();
  ASSERT_TRUE(log_.WaitFor("device connection lost — reconnecting…"));
  ASSERT_TRUE(log_.WaitFor("reconnect: could not open [" + link_ + "]: open " + link_));
  EXPECT_TRUE(log_.WaitFor("— retrying in 20ms"));
  // Commands meanwhile are dropped.
  host_->Sender().Send(proto::CmdStartMsg());

  emulator::DongleEmulator& second = plugIn(linkedDongle());
  ASSERT_TRUE(WaitUntil([&] { return Configured(second); }));
  EXPECT_EQ(Broadcasts<proto::StartCmd>(second), 0);
  EXPECT_EQ(log_.Count("device connection lost — reconnecting…"), 1);
  EXPECT_TRUE(WaitUntil([&] { return host_->Stats().Connected; }));
}

// The radios of an unplugged dongle go down at once, each pushed as a
// "radio" event, and come back up when the port is reopened; their own
// counters come from their status reports.
TEST_F(SupervisionTest, RadiosOfALostPortGoDownAtOnceAndComeBackUpWithIt) {
  emulator::DongleEmulator& first = startOnLink();
  for (std::uint8_t id = 0; id < 4; ++id) {
    first.EmitReport(
        proto::StatusReport{.RadioID = id, .UptimeS = 42, .Captured = 70U + id, .DroppedCRC = 3, .DroppedBuf = 2});
  }
  const auto linksAre = [&](bool up) {
    const std::vector<radios::Radio> radios = host_->Radios().List();
    return radios.size() == 4 &&
           std::ranges::all_of(radios, [&](const radios::Radio& r) { return r.LinkUp == up && r.LastReport > 0; });
  };
  ASSERT_TRUE(WaitUntil([&] { return linksAre(true); }));
  for (const radios::Radio& r : host_->Radios().List()) {
    EXPECT_EQ(r.Port, link_);
    EXPECT_EQ(r.UptimeS, 42U);
    EXPECT_EQ(r.RadioCaptured, 70U + r.RadioID);
    EXPECT_EQ(r.RadioDroppedCRC, 3U);
    EXPECT_EQ(r.RadioDroppedBuf, 2U);
  }

  // Nothing else is sent from now on: every event is the link's.
  const std::shared_ptr<api::Hub::Queue> events = host_->Events().registerQueue();
  first.Unplug();
  const std::regex downEvent(R"(^\{"v":1,"type":"radio","data":\{"radio_id":(\d),.*"link":"down"\}\}$)");
  std::set<std::string> pushedDown;
  EXPECT_TRUE(WaitUntil([&] {
    while (const std::optional<api::Hub::Message> event = events->TryPop()) {
      const std::string text(event->Text());
      std::smatch match;
      if (std::regex_match(text, match, downEvent)) {
        pushedDown.insert(match[1]);
      }
    }
    return pushedDown.size() == 4;
  }));
  EXPECT_TRUE(linksAre(false));
  host_->Events().unregister(events);

  plugIn(linkedDongle());
  EXPECT_TRUE(WaitUntil([&] { return linksAre(true); }));
}

TEST_F(SupervisionTest, DonglesAreDetectedByVendorAndRedetectedUnderANewName) {
  emulator::DongleEmulator& first = plugIn();
  ports_->Set({{.Name = "/dev/ttyS0"}, Dongle(first.Path())});
  startHost(Options{});
  ASSERT_TRUE(WaitUntil([&] { return Configured(first); }));
  EXPECT_EQ(log_.Count("auto-detected port(s): " + first.Path()), 1);
  EXPECT_EQ(host_->PortsDesc(), first.Path());

  // Unplugged: the listing no longer has it, and the engine keeps looking
  // without a log line per look.
  ports_->Set({{.Name = "/dev/ttyS0"}});
  first.Unplug();
  ASSERT_TRUE(log_.WaitFor("device connection lost — reconnecting…"));
  EXPECT_TRUE(WaitUntil([&] { return !host_->Stats().Connected; }));

  emulator::DongleEmulator& second = plugIn();
  ports_->Set({{.Name = "/dev/ttyS0"}, Dongle(second.Path())});
  ASSERT_TRUE(WaitUntil([&] { return Configured(second); }));
  EXPECT_EQ(log_.Count("re-detected port(s): " + second.Path()), 1);
  EXPECT_EQ(log_.Count("reconnect: could not open"), 0);
}

struct NoDongleCase {
  const char* Name;
  std::vector<serialio::PortInfo> Ports;
  std::string Listing;
};

class NoDongleTest : public EngineTest, public ::testing::WithParamInterface<NoDongleCase> {};

TEST_P(NoDongleTest, StartFailsListingThePortsThatArePresent) {
  ports_->Set(GetParam().Ports);
  Result<std::unique_ptr<Host>> started = start(Options{});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().Message(), "no ESP32 dongle auto-detected. Available serial ports:\n" + GetParam().Listing +
                                           "\n\nset MARRAM_DEMO=1 to try this out with a simulated capture instead of "
                                           "real hardware");
}

INSTANTIATE_TEST_SUITE_P(
    Listings, NoDongleTest,
    ::testing::Values(
        NoDongleCase{"None", {}, "  (none found)"},
        NoDongleCase{
            "OtherVendors",
            {{.Name = "/dev/ttyS0"},
             {.Name = "/dev/ttyUSB0", .USB = true, .VendorID = "10C4", .ProductID = "EA60", .Description = "CP2102"}},
            "  /dev/ttyS0\n  /dev/ttyUSB0  [USB 10C4:EA60 CP2102]"}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST_F(SupervisionTest, StartFailsWhenAConfiguredPortCannotBeOpened) {
  const std::string missing = (dir_ / "no-such-port").string();
  Result<std::unique_ptr<Host>> started = start(serialOn(missing));
  ASSERT_FALSE(started);
  EXPECT_THAT(started.error().Message(), ::testing::StartsWith("open serial port(s): open " + missing + ": "));
}

TEST_F(SupervisionTest, WatchdogClosesASilentLinkWhichIsThenReopened) {
  emulator::DongleEmulator& dongle = plugIn();
  startHost(serialOn(dongle.Path()));
  ASSERT_TRUE(WaitUntil([&] { return Configured(dongle); }));
  dongle.GoSilent();

  // Silent for more than the limit (1 s here, 10 s by default).
  ASSERT_TRUE(log_.WaitFor("watchdog: no device data for 1s — forcing reconnect (attempt 1)"));
  // The port is still there: the link is reopened and greeted again (the
  // silent dongle still takes commands).
  ASSERT_TRUE(WaitUntil([&] { return Broadcasts<proto::GetCapsCmd>(dongle) == 2; }));
  EXPECT_EQ(log_.Count("device connection lost — reconnecting…"), 1);
  EXPECT_EQ(log_.Count("reconnect: could not open"), 0);
}

// The watchdog on its own, with the firmware-update probe in the test's
// hands.
TEST(WatchdogTest, SilenceDuringAFirmwareUpdateClosesNothing) {
  marram::testing::LogCapture log;
  emulator::DongleEmulator dongle(QuietDongle());
  ASSERT_TRUE(dongle.Start());
  auto reader = std::make_shared<serialio::Reader>(std::vector<std::string>{dongle.Path()}, 921600,
                                                   std::make_shared<serialio::Reader::Queue>(16));
  ASSERT_TRUE(reader->Start());
  ReaderSlot slot(reader);
  LastMessageTime lastMsgUtc(NowUnixMillis() - 60000);
  std::atomic<bool> updating = true;
  std::atomic<int> asked = 0;
  const Timing timing{.WatchdogEvery = std::chrono::milliseconds(10), .SilenceLimit = std::chrono::seconds(10)};

  std::jthread watchdog([&](const std::stop_token& stop) {
    runWatchdog(
        stop, slot, lastMsgUtc,
        [&] {
          ++asked;
          return updating.load();
        },
        timing);
  });
  ASSERT_TRUE(WaitUntil([&] { return asked.load() >= 5; }));
  EXPECT_FALSE(reader->Done().Raised());
  EXPECT_EQ(log.Count("watchdog:"), 0);

  updating = false;
  ASSERT_TRUE(reader->Done().WaitFor(std::chrono::seconds(10)));
  EXPECT_EQ(log.Count("watchdog: no device data for 1m0s — forcing reconnect (attempt 1)"), 1);
}

}  // namespace
}  // namespace marram::hostrun::testing
