// The marram-desktop executable on a display (a private Xvfb and session
// bus): the window shows the dashboard from the host's own HTTP server,
// incidents become desktop notifications, closing the window only hides it,
// a failed hardware start asks the operator, SIGTERM ends the process in
// every state, and --headless serves without a window.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui_session.h"
#include "host_process.h"
#include "http_client.h"
#include "notify_monitor.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "x_display.h"

namespace marram::cmd::testing {
namespace {

namespace fs = std::filesystem;
using desktop::testing::NotifyMonitor;
using desktop::testing::ShownWindow;
using marram::testing::WaitUntil;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kQuestionTitle = "No sniffer hardware found";

// The shown window titled `title`, the largest of them (the tray's fallback
// icon may carry the application's name too).
std::optional<ShownWindow> shownWindow(std::string_view title) {
  std::optional<ShownWindow> found;
  for (const ShownWindow& window : desktop::testing::ShownWindows()) {
    if (window.Title == title && (!found || window.Width > found->Width)) {
      found = window;
    }
  }
  return found;
}

bool notified(NotifyMonitor& monitor, std::string_view summary, std::string_view bodyStart) {
  for (const NotifyMonitor::Call& call : monitor.Calls()) {
    if (call.Summary == summary && call.Body.starts_with(bodyStart)) {
      return true;
    }
  }
  return false;
}

// One display and session bus for the whole suite: they stop when the test
// process exits.
class WindowProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!session_) {
      session_ = std::make_unique<desktop::testing::GuiSession>();
    }
  }

  void SetUp() override { ASSERT_EQ(session_->Failure(), ""); }

  // The host's environment on the test's display and session bus.
  std::vector<std::string> env(std::vector<std::string> extra) const {
    extra.insert(extra.end(), {std::string("DISPLAY=") + std::getenv("DISPLAY"),
                               "DBUS_SESSION_BUS_ADDRESS=" + session_->BusAddress(), "NO_AT_BRIDGE=1"});
    return HostEnvironment(dir_.Path(), extra);
  }

  static std::unique_ptr<desktop::testing::GuiSession> session_;
  marram::testing::TempDir dir_;
};

std::unique_ptr<desktop::testing::GuiSession> WindowProcessTest::session_;

TEST_F(WindowProcessTest, WindowShowsTheDashboardNotifiesIncidentsAndHidesOnClose) {
  NotifyMonitor monitor(session_->BusAddress());
  ASSERT_TRUE(monitor.Monitoring());
  const auto daemon = desktop::testing::StartNotificationDaemon();
  ASSERT_TRUE(WaitUntil([] { return desktop::testing::NotificationServiceRuns(); }));

  HostProcess host(env({"MARRAM_DEMO=1"}));
  ASSERT_TRUE(host.Running());
  const std::uint16_t port = WaitForDashboardPort(host);
  ASSERT_NE(port, 0);
  const std::string dashboard = "http://localhost:" + std::to_string(port) + "/";
  EXPECT_TRUE(host.WaitForLog(std::regex("window: showing " + dashboard), seconds(60))) << host.Log();
  ASSERT_TRUE(WaitUntil([] { return shownWindow("Marram").has_value(); })) << host.Log();
  EXPECT_EQ(shownWindow("Marram")->Width, 1400);
  EXPECT_EQ(shownWindow("Marram")->Height, 900);

  // Demo mode was asked for: no question, no start-up notice. The demo's
  // deauthentication flood reaches the notification daemon.
  api::testing::HttpClient client(port);
  ASSERT_EQ(client.Post("/api/start").Status, 200U);
  EXPECT_TRUE(WaitUntil([&] { return notified(monitor, "Marram — incident detected", "deauth_flood targeting "); },
                        seconds(120)))
      << host.Log();
  EXPECT_FALSE(shownWindow(kQuestionTitle));
  EXPECT_FALSE(notified(monitor, "Marram", ""));

  const fs::path shot = fs::path(MARRAM_ARTIFACT_DIR) / "marram-desktop-window.png";
  EXPECT_GT(desktop::testing::SaveScreenshot(shot), 16U) << "the screenshot " << shot << " looks blank";

  // Closing the window hides it; the host serves on.
  desktop::testing::CloseWindow(*shownWindow("Marram"));
  EXPECT_TRUE(WaitUntil([] { return !shownWindow("Marram") || shownWindow("Marram")->Width < 900; }));
  EXPECT_EQ(client.Get("/api/status").Status, 200U);
  ExpectCleanEnd(host);
}

TEST_F(WindowProcessTest, FailedHardwareStartAsksTheOperatorAndSIGTERMStillEndsTheProcess) {
  NotifyMonitor monitor(session_->BusAddress());
  ASSERT_TRUE(monitor.Monitoring());
  const auto daemon = desktop::testing::StartNotificationDaemon();
  ASSERT_TRUE(WaitUntil([] { return desktop::testing::NotificationServiceRuns(); }));

  HostProcess host(env({"MARRAM_PORT=" + (dir_ / "no-such-port").string()}));
  ASSERT_TRUE(host.Running());
  ASSERT_NE(WaitForDashboardPort(host), 0);
  EXPECT_TRUE(WaitUntil([] { return shownWindow(kQuestionTitle).has_value(); }, seconds(60))) << host.Log();
  EXPECT_TRUE(WaitUntil([&] {
    return notified(monitor, "Marram", "No sniffer hardware found — showing simulated demo data instead.");
  })) << host.Log();
  // The question is still open: the signal dismisses it and ends the process.
  ExpectCleanEnd(host);
}

TEST_F(WindowProcessTest, HeadlessServesWithoutAWindow) {
  HostProcess host(env({"MARRAM_DEMO=1"}), {"--headless"});
  ASSERT_TRUE(host.Running());
  const std::uint16_t port = WaitForDashboardPort(host);
  ASSERT_NE(port, 0);
  EXPECT_THAT(host.Log(), HasSubstr("desktop: no window, serving only: --headless"));
  EXPECT_EQ(api::testing::HttpClient(port).Get("/api/status").Status, 200U);
  ExpectCleanEnd(host);
  EXPECT_THAT(host.Log(), Not(HasSubstr("window: ")));
  EXPECT_FALSE(shownWindow("Marram"));
}

}  // namespace
}  // namespace marram::cmd::testing
