// The GTK shell on a private Xvfb display and session bus: the window shows
// the dashboard from a local HTTP server and its page reaches App; the
// notifications reach a real notification daemon.

#include <gio/gio.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/http_server.h"
#include "desktop/gui.h"
#include "fakes.h"
#include "gui_session.h"
#include "notify_monitor.h"
#include "support/log_capture.h"
#include "support/wait.h"
#include "x_display.h"

namespace marram::desktop {
namespace {

namespace fs = std::filesystem;
using marram::testing::LogCapture;
using marram::testing::WaitUntil;

// Appended to the dashboard: calls every kind of bound method once the page
// runs, then reports the answers after two painted frames.
constexpr std::string_view kProbe = R"(<script>
(async () => {
  const app = window.marram.App, r = [];
  const run = async (name, call) => {
    try { r.push(name + '=' + await call()); } catch (e) { r.push(name + '!' + (e && e.message ? e.message : e)); }
  };
  await run('demo', () => app.GetDemoMode());
  await run('set', () => app.SetLaunchAtLogin(true));
  await run('login', () => app.GetLaunchAtLogin());
  await run('reveal', () => app.RevealCaptureInWireshark());
  requestAnimationFrame(() => requestAnimationFrame(() => fetch('/report?' + encodeURIComponent(r.join('&')))));
})();
</script>)";

// The dashboard page with the probe, small stand-ins for the API, and the
// probe's report.
class DashboardHandler final : public api::Handler {
 public:
  DashboardHandler() {
    std::ifstream in(fs::path(MARRAM_SOURCE_DIR) / "src/webui/static/index.html", std::ios::binary);
    page_.assign(std::istreambuf_iterator<char>(in), {});
    const std::size_t end = page_.rfind("</body>");
    page_.insert(end == std::string::npos ? page_.size() : end, kProbe);
  }

  void Serve(api::Exchange& ex) override {
    const std::string target(ex.Header().target());
    api::Response res{api::HttpStatus::ok, 11};
    if (target.starts_with("/report?")) {
      std::lock_guard lock(mu_);
      GMemoryText decoded(g_uri_unescape_string(target.substr(8).c_str(), nullptr));
      report_ = decoded ? decoded.get() : "";
    } else if (target == "/api/status") {
      res.set("Content-Type", "application/json");
      res.body() = R"json({"frames":1234,"aps":0,"clients":0,"incidents":0,"port":"(demo — no hardware)"})json";
    } else if (target.starts_with("/api/") || target.starts_with("/ws")) {
      res.set("Content-Type", "application/json");
      res.body() = "[]";
    } else {
      res.set("Content-Type", "text/html; charset=utf-8");
      res.body() = page_;
    }
    ex.Respond(std::move(res));
  }

  std::string Report() {
    std::lock_guard lock(mu_);
    return report_;
  }

 private:
  struct GFreeText {
    void operator()(char* text) const { g_free(text); }
  };
  using GMemoryText = std::unique_ptr<char, GFreeText>;

  std::string page_;
  std::mutex mu_;
  std::string report_;
};

// GTK opens one display per process, so the tests of a process share one
// session. It stops when the process exits, after GTK's last use of it.
class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!session_) {
      session_ = std::make_unique<testing::GuiSession>();
    }
  }

  void SetUp() override {
    ASSERT_EQ(session_->Failure(), "");
    auto gui = Gui::Open();
    ASSERT_TRUE(gui) << gui.error().Message();
    gui_ = std::move(*gui);
  }

  static std::unique_ptr<testing::GuiSession> session_;
  std::unique_ptr<Gui> gui_;
  testing::FakeAutostart autostart_;
  testing::FakeLauncher launcher_;
};

std::unique_ptr<testing::GuiSession> GuiTest::session_;

TEST_F(GuiTest, WindowShowsTheDashboardWhosePageReachesApp) {
  auto server = api::HttpServer::Listen("127.0.0.1", 0);
  ASSERT_TRUE(server) << server.error().Message();
  DashboardHandler dashboard;
  DesktopBridge bridge(NewBridgeToken());
  (*server)->Serve(bridge.InFrontOf(dashboard));

  App app(AppServices{.Notifications = &gui_->Notifications(), .LaunchAtLogin = autostart_, .Processes = launcher_});
  app.SetEngine(nullptr, true);
  const fs::path shot = fs::path(MARRAM_ARTIFACT_DIR) / "desktop-window.png";
  std::atomic<bool> reported = false;
  std::atomic<std::size_t> colours = 0;
  // The window runs on this thread; the checks and the quit come from another.
  std::jthread observer([&] {
    reported = WaitUntil([&] { return !dashboard.Report().empty(); }, std::chrono::seconds(60));
    colours = testing::SaveScreenshot(shot);
    app.quit();
  });
  ASSERT_TRUE(gui_->RunWindow(app, (*server)->Port(), bridge));
  observer.join();

  ASSERT_TRUE(reported) << "the page never reported";
  EXPECT_EQ(dashboard.Report(), "demo=true&set=null&login=true&reveal!capture engine not running");
  EXPECT_EQ(autostart_.registered, launcher_.executable);
  EXPECT_GT(colours.load(), 16U) << "the screenshot " << shot << " looks blank";
  (*server)->Shutdown(std::chrono::seconds(5));
}

TEST_F(GuiTest, NotificationsReachTheDaemonAndRepeatsReplaceTheirPredecessor) {
  testing::NotifyMonitor monitor(session_->BusAddress());
  ASSERT_TRUE(monitor.Monitoring());
  auto daemon = testing::StartNotificationDaemon();
  ASSERT_TRUE(WaitUntil([] { return testing::NotificationServiceRuns(); }));

  LogCapture log;
  testing::FakeShell shell;
  shell.answer = "Use Demo Data";
  App app(AppServices{.Notifications = &gui_->Notifications(), .LaunchAtLogin = autostart_, .Processes = launcher_});
  app.SetHardwareFallback("no ESP32 dongle auto-detected");
  app.startup(shell);
  app.notifyIncident("deauth_flood", "00:11:22:33:44:55", 12);
  app.notifyIncident("deauth_flood", "00:11:22:33:44:55", 40);
  app.notifyIncident("evil_twin", "00:11:22:33:44:55", 3);
  ASSERT_TRUE(WaitUntil([&] { return monitor.Calls().size() == 4; }));
  const auto calls = monitor.Calls();
  EXPECT_EQ(calls[0].App, "Marram");
  EXPECT_EQ(calls[0].Summary, "Marram");
  EXPECT_EQ(calls[0].Body, "No sniffer hardware found — showing simulated demo data instead.");
  EXPECT_EQ(calls[1].Summary, "Marram — incident detected");
  EXPECT_EQ(calls[1].Body, "deauth_flood targeting 00:11:22:33:44:55 (12 frames)");
  EXPECT_EQ(calls[1].Replaces, 0U);
  EXPECT_NE(calls[2].Replaces, 0U) << "the same incident id replaces the shown notification";
  EXPECT_EQ(calls[2].Body, "deauth_flood targeting 00:11:22:33:44:55 (40 frames)");
  EXPECT_EQ(calls[3].Replaces, 0U) << "another reason is another notification";
  EXPECT_EQ(log.Lines().size(), 0U);

  // Without a daemon the send fails, is logged, and the application carries on.
  daemon.reset();
  ASSERT_TRUE(WaitUntil([] { return !testing::NotificationServiceRuns(); }));
  app.notifyIncident("deauth_flood", "aa:bb:cc:dd:ee:ff", 10);
  EXPECT_EQ(log.Count("notification: send failed: "), 1);
  app.shutdown(shell);
}

}  // namespace
}  // namespace marram::desktop
