/*
 * Runs the desktop app against fakes for notifications, autostart, process launching and the
 * window, then checks what those fakes recorded. The order of calls matters: settings such as the
 * hardware fallback are made before startup, incidents are passed on only between startup and
 * shutdown, and the capture export needs an engine to have been set. Failures are injected through
 * the fakes' failure strings, which shows which errors are returned to the caller and which are
 * only logged. The export tests add a real database and a temporary directory that receives the
 * files.
 */
#include "desktop/app.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace marram::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using namespace testing;  // the fakes
using marram::testing::LogCapture;
using marram::testing::ScopedEnv;
using marram::testing::TempDir;

class AppTest : public ::testing::Test {
 protected:
  App app_{AppServices{.Notifications = &notifier_, .LaunchAtLogin = autostart_, .Processes = launcher_}};
  FakeNotifier notifier_;
  FakeAutostart autostart_;
  FakeLauncher launcher_;
  FakeShell shell_;
  LogCapture log_;
};

TEST_F(AppTest, HardwareFallbackNotifiesAndAsks) {
  struct Case {
    std::string answer;
    std::string askFailure;
    int quits;
    std::string logged;
  };
  // Only an explicit Quit ends the app. When the dialog itself fails there is no answer, and the
  // app logs that and carries on with demo data.
  const Case cases[] = {
      {"Use Demo Data", "", 0, ""},
      {"Quit", "", 1, ""},
      {"", "no window", 0, "hardware-confirm dialog failed (continuing in demo mode): no window"},
  };
  // Each case gets its own app and fakes, since the fakes accumulate what they record and the
  // counts below must start at zero.
  for (const Case& c : cases) {
    FakeNotifier notifier;
    App app(AppServices{.Notifications = &notifier, .LaunchAtLogin = autostart_, .Processes = launcher_});
    FakeShell shell;
    shell.answer = c.answer;
    shell.askFailure = c.askFailure;
    LogCapture log;
    // Has to come before startup, which is where the notice is sent and the question asked.
    app.SetHardwareFallback("no ESP32 dongle auto-detected");
    app.startup(shell);

    ASSERT_THAT(notifier.sent, SizeIs(1));
    EXPECT_EQ(notifier.sent[0].ID, "startup-notice");
    EXPECT_EQ(notifier.sent[0].Title, "Marram");
    EXPECT_EQ(notifier.sent[0].Body, "No sniffer hardware found — showing simulated demo data instead.");
    ASSERT_THAT(shell.asked, SizeIs(1));
    const Question& q = shell.asked[0];
    EXPECT_EQ(q.Title, "No sniffer hardware found");
    // The reason given to SetHardwareFallback opens the message, followed by a blank line and the
    // question.
    EXPECT_EQ(q.Message, "no ESP32 dongle auto-detected\n\nContinue with simulated demo data, or quit?");
    EXPECT_THAT(q.Buttons, ElementsAre("Use Demo Data", "Quit"));
    EXPECT_EQ(q.DefaultButton, "Use Demo Data");
    EXPECT_EQ(q.CancelButton, "Quit");
    EXPECT_EQ(shell.quits, c.quits) << c.answer;
    if (!c.logged.empty()) {
      EXPECT_EQ(log.Count(c.logged), 1);
    }
  }
}

TEST_F(AppTest, PlainStartNeitherNotifiesNorAsks) {
  // Demo mode alone is no reason to notify; the notice and the question depend on
  // SetHardwareFallback.
  app_.SetEngine(nullptr, true);
  app_.startup(shell_);
  EXPECT_EQ(notifier_.initializations, 1);
  EXPECT_THAT(notifier_.sent, IsEmpty());
  EXPECT_THAT(shell_.asked, IsEmpty());
}

TEST_F(AppTest, NotificationFailuresAreLoggedAndSendsStillAttempted) {
  notifier_.initializeFailure = "no session bus";
  notifier_.sendFailure = "service unknown";
  shell_.answer = "Use Demo Data";
  app_.SetHardwareFallback("boom");
  app_.startup(shell_);
  app_.notifyIncident("deauth_flood", "00:11:22:33:44:55", 12);
  EXPECT_EQ(log_.Count("notifications: initialize failed (continuing without them): no session bus"), 1);
  // A failed initialization does not switch sending off: the startup notice and the incident are
  // both attempted, and each failure is logged.
  EXPECT_THAT(notifier_.sent, SizeIs(2));
  EXPECT_EQ(log_.Count("notification: send failed: service unknown"), 2);
}

TEST_F(AppTest, IncidentsAreNotifiedOnlyWhileTheWindowRuns) {
  app_.notifyIncident("deauth_flood", "00:11:22:33:44:55", 12);
  EXPECT_THAT(notifier_.sent, IsEmpty()) << "before startup";

  app_.startup(shell_);
  app_.notifyIncident("deauth_flood", "00:11:22:33:44:55", 12);
  app_.notifyIncident("deauth_flood", "00:11:22:33:44:55", 30);
  ASSERT_THAT(notifier_.sent, SizeIs(2)) << "no throttling";
  // The ID is built from the target and the kind of incident, without the frame count. A later
  // report of the same incident therefore carries the same ID with a newer body.
  EXPECT_EQ(notifier_.sent[0].ID, "incident-00:11:22:33:44:55-deauth_flood");
  EXPECT_EQ(notifier_.sent[0].Title, "Marram — incident detected");
  EXPECT_EQ(notifier_.sent[0].Body, "deauth_flood targeting 00:11:22:33:44:55 (12 frames)");
  EXPECT_EQ(notifier_.sent[1].ID, notifier_.sent[0].ID);
  EXPECT_EQ(notifier_.sent[1].Body, "deauth_flood targeting 00:11:22:33:44:55 (30 frames)");

  app_.shutdown(shell_);
  EXPECT_EQ(notifier_.uninitializations, 1);
  // A different kind and target, so the silence is due to the shutdown and not to a repeated ID.
  app_.notifyIncident("evil_twin", "aa:bb:cc:dd:ee:ff", 1);
  EXPECT_THAT(notifier_.sent, SizeIs(2)) << "after shutdown";
}

TEST_F(AppTest, WithoutNotifierIncidentsAreSkipped) {
  App app(AppServices{.LaunchAtLogin = autostart_, .Processes = launcher_});
  app.startup(shell_);
  app.notifyIncident("deauth_flood", "00:11:22:33:44:55", 12);
  app.shutdown(shell_);
  // Running without a notifier is a normal setup, so it leaves no log lines, unlike a notifier
  // that fails.
  EXPECT_THAT(log_.Lines(), IsEmpty());
}

TEST_F(AppTest, SetDemoModeToTheCurrentModeDoesNothing) {
  app_.startup(shell_);
  app_.SetEngine(nullptr, false);
  // Asking for the current mode succeeds without a relaunch, so the window stays open.
  EXPECT_TRUE(app_.SetDemoMode(false));
  EXPECT_THAT(launcher_.started, IsEmpty());
  EXPECT_EQ(shell_.quits, 0);
  EXPECT_FALSE(app_.GetDemoMode());
}

TEST_F(AppTest, SetDemoModeRelaunchesWithExactlyOneDemoEntryAndQuits) {
  // Both entries that begin with "MARRAM_DEMO=" must go. The longer name and the entry without an
  // equals sign look similar but have to survive in their places, and the new value is appended
  // last.
  launcher_.environment = {"HOME=/home/op", "MARRAM_DEMO=1",   "MARRAM_DEMOX=keep",
                           "PATH=/usr/bin", "MARRAM_DEMO=yes", "MARRAM_DEMO"};
  app_.startup(shell_);
  app_.SetEngine(nullptr, false);
  ASSERT_TRUE(app_.SetDemoMode(true));
  ASSERT_THAT(launcher_.started, SizeIs(1));
  EXPECT_EQ(launcher_.started[0].Program, "/opt/marram/marram-desktop");
  EXPECT_THAT(launcher_.started[0].Args, IsEmpty());
  EXPECT_THAT(launcher_.started[0].Env,
              ElementsAre("HOME=/home/op", "MARRAM_DEMOX=keep", "PATH=/usr/bin", "MARRAM_DEMO", "MARRAM_DEMO=true"));
  EXPECT_EQ(shell_.quits, 1);

  app_.SetEngine(nullptr, true);
  ASSERT_TRUE(app_.SetDemoMode(false));
  // The launcher keeps earlier starts, so index 1 is the second relaunch.
  EXPECT_EQ(launcher_.started[1].Env.back(), "MARRAM_DEMO=false");
}

TEST_F(AppTest, RelaunchFailuresAreReturnedAndTheAppKeepsRunning) {
  app_.startup(shell_);
  // Fails the step before the launch: without the path of its own executable there is nothing to
  // start.
  launcher_.pathFailure = "no /proc";
  Status s = app_.SetDemoMode(true);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "relaunch: resolve own executable path: no /proc");

  // Cleared so that the second attempt gets past the path lookup and fails at the start instead.
  launcher_.pathFailure.clear();
  launcher_.startFailure = "start /opt/marram/marram-desktop: Permission denied";
  s = app_.SetDemoMode(true);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "relaunch: start /opt/marram/marram-desktop: Permission denied");
  // The app quits only once the new process has started; otherwise a failed relaunch would leave
  // the user with no window.
  EXPECT_EQ(shell_.quits, 0);
}

TEST_F(AppTest, LaunchAtLoginRegistersTheExecutable) {
  EXPECT_EQ(app_.GetLaunchAtLogin(), false);
  ASSERT_TRUE(app_.SetLaunchAtLogin(true));
  EXPECT_EQ(autostart_.registered, "/opt/marram/marram-desktop");
  EXPECT_EQ(app_.GetLaunchAtLogin(), true);
  ASSERT_TRUE(app_.SetLaunchAtLogin(false));
  EXPECT_EQ(app_.GetLaunchAtLogin(), false);

  launcher_.pathFailure = "no /proc";
  const Status s = app_.SetLaunchAtLogin(true);
  ASSERT_FALSE(s);
  // This error comes back as it is, without the prefix that a relaunch puts in front of the same
  // failure.
  EXPECT_EQ(s.error().Message(), "no /proc");
  // The path is resolved before anything is registered, so the failure leaves the setting off.
  EXPECT_EQ(app_.GetLaunchAtLogin(), false);
}

// The export, with the file landing in a temporary directory of the test.
class RevealTest : public AppTest {
 protected:
  // Stores one frame of 100 octets, which fixes the size of each export.
  void SetUp() override {
    auto db = store::Store::Open(dbPath_);
    ASSERT_TRUE(db) << db.error().Message();
    db_ = std::move(*db);
    store::Frame frame;
    frame.TS = 12.25;
    frame.Channel = 6;
    frame.RSSI = -50;
    frame.MPDU = Bytes(100, 0x80);
    ASSERT_TRUE(db_->Write().InsertFrame(frame));
    // Committed so that the export, which reads through the store's read side, can see the frame.
    ASSERT_TRUE(db_->Write().Commit());
  }

  std::vector<std::filesystem::path> exported() const {
    std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(tmp_.Path()), {});
    // Directory iteration has no defined order, so the paths are sorted to give stable indexes.
    std::sort(files.begin(), files.end());
    return files;
  }

  TempDir tmp_;
  // The database has a directory of its own, so its files are not counted as exports.
  TempDir dbDir_;
  std::string dbPath_ = (dbDir_ / "marram.sqlite").string();
  // Set once both directories exist, so that only the export lands in tmp_.
  ScopedEnv tmpEnv_{"TMPDIR", tmp_.Path().string()};
  // Declared last and so destroyed first: the store closes before its directory is destroyed.
  std::unique_ptr<store::Store> db_;
};

TEST_F(RevealTest, WithoutEngineFails) {
  const Status s = app_.RevealCaptureInWireshark();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "capture engine not running");
  // The missing engine is noticed before a file is created.
  EXPECT_THAT(exported(), IsEmpty());
}

TEST_F(RevealTest, ExportsANewFileAndOpensItInWireshark) {
  app_.SetEngine(&db_->Read(), false);
  ASSERT_TRUE(app_.RevealCaptureInWireshark());
  ASSERT_TRUE(app_.RevealCaptureInWireshark());
  const auto files = exported();
  ASSERT_THAT(files, SizeIs(2)) << "every export is a new file";
  for (const auto& file : files) {
    EXPECT_TRUE(file.filename().string().starts_with("marram-")) << file;
    EXPECT_EQ(file.extension(), ".pcap");
    // A pcap file header takes 24 octets and a record header 16. With 15 more beside the frame's
    // 100, the file has 155.
    EXPECT_EQ(std::filesystem::file_size(file), 24U + 16 + 15 + 100);
  }
  ASSERT_THAT(launcher_.started, SizeIs(2));
  EXPECT_EQ(launcher_.started[0].Program, "wireshark");
  // The sorted names need not follow the order of the exports, so the first launch may have opened
  // either file.
  EXPECT_THAT(launcher_.started[0].Args,
              ::testing::AnyOf(ElementsAre(files[0].string()), ElementsAre(files[1].string())));
  EXPECT_THAT(launcher_.ran, IsEmpty());
}

TEST_F(RevealTest, FallsBackToTheFileAssociation) {
  app_.SetEngine(&db_->Read(), false);
  launcher_.startFailure = "start wireshark: executable file wireshark not found in $PATH";
  ASSERT_TRUE(app_.RevealCaptureInWireshark());
  ASSERT_THAT(launcher_.ran, SizeIs(1));
  EXPECT_EQ(launcher_.ran[0].Program, "xdg-open");
  // The fallback opens the file already exported; it does not write a second one.
  EXPECT_EQ(launcher_.ran[0].Args, launcher_.started[0].Args);

  // startFailure is still set, so now both ways of opening the file fail and the last error is the
  // one returned.
  launcher_.runFailure = "run xdg-open: exit status 3";
  const Status s = app_.RevealCaptureInWireshark();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "run xdg-open: exit status 3") << "returned unwrapped";
}

TEST_F(RevealTest, ExportFailureIsWrapped) {
  app_.SetEngine(&db_->Read(), false);
  // Removes the table through a second connection, a temporary that is gone at the end of this
  // statement. The export then fails on its query.
  store::sqlite::Database(dbPath_, store::sqlite::kOpenReadWrite).Exec("DROP TABLE frames");
  const Status s = app_.RevealCaptureInWireshark();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "export pcap: no such table: frames");
  EXPECT_THAT(launcher_.started, IsEmpty());
  EXPECT_THAT(exported(), SizeIs(1)) << "the partly written file stays";
}

TEST_F(RevealTest, UnusableTemporaryDirectoryFails) {
  app_.SetEngine(&db_->Read(), false);
  // Replaces the fixture's TMPDIR with a path that does not exist, so the export has nowhere to
  // create its file.
  const ScopedEnv missing("TMPDIR", (tmp_ / "missing").string());
  const Status s = app_.RevealCaptureInWireshark();
  ASSERT_FALSE(s);
  // Only the prefix is fixed; the rest of the message is left open.
  EXPECT_THAT(s.error().Message(), ::testing::StartsWith("export pcap: "));
}

}  // namespace
}  // namespace marram::desktop
