// The Windows shell under Wine on a display of its own: the notification
// icon and its balloons, the window's run with App's hooks on the shell's
// thread, the dashboard in (a stand-in for) Edge reaching App through the
// desktop bridge, questions, and the end of the session.

// Before windows.h, as the HTTP client's Asio needs.
#include <winsock2.h>

#include <windows.h>

#include <shlobj.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/http_server.h"
#include "api/respond.h"
#include "common/win32_text.h"
#include "desktop/app.h"
#include "desktop/desktop_bridge.h"
#include "desktop/gui.h"
#include "desktop/launcher.h"
#include "desktop/window_thread_windows.h"
#include "fakes.h"
#include "http_client.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace marram::desktop {
namespace {

namespace fs = std::filesystem;
using api::testing::HttpClient;
using marram::testing::ScopedEnv;
using marram::testing::TempDir;
using marram::testing::WaitUntil;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// SetUp writes the probe's path as this key's default value, so a lookup of msedge.exe through App
// Paths starts launch_probe.exe instead of a browser. TearDown deletes the key again.
constexpr const wchar_t* kEdgeAppPath = LR"(Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe)";
constexpr std::string_view kCall = R"({"method":"GetDemoMode","args":[]})";

// Sits behind the bridge on the test's server, so a request the bridge passes on gets a plain 404.
class NotFound final : public api::Handler {
 public:
  void Serve(api::Exchange& exchange) override { api::writeError(exchange, api::HttpStatus::not_found, "not found"); }
};

// The arguments that launch_probe.exe, standing in for Edge, reported.
std::vector<std::string> probeArgs(const fs::path& report) {
  std::string text;
  // Wine may hold the renamed report a moment after its name appears.
  if (!WaitUntil([&] {
        // Each try opens and reads the file afresh. A failed open leaves the text empty and is
        // tried again; any text at all is the whole report, since the probe renames it into place
        // only once written.
        std::ifstream in(report, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
        return !text.empty();
      })) {
    ADD_FAILURE() << "Edge was not started";
    return {};
  }
  std::vector<std::string> args;
  // Walks the NUL-terminated records: in "arg:a\0cwd:b\0" the first NUL is at 5, so the next
  // record starts at 6. The last record must end in NUL too, as the probe writes it: otherwise
  // find returns npos, and npos + 1 wraps to 0.
  for (std::size_t start = 0, end = 0; start < text.size(); start = end + 1) {
    end = text.find('\0', start);
    if (const std::string record = text.substr(start, end - start); record.starts_with("arg:")) {
      args.push_back(record.substr(4));
    }
  }
  return args;
}

std::string localAppData() {
  PWSTR folder = nullptr;
  ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  // The shell allocates the folder's text and the caller frees it, so it is converted to a string
  // of its own before the release.
  const std::string path = Narrow(folder);
  ::CoTaskMemFree(folder);
  return path;
}

// The dialogs shown by this process.
std::vector<HWND> shownDialogs() {
  std::vector<HWND> found;
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        wchar_t name[16] = {};
        ::GetClassNameW(window, name, 16);
        // "#32770" is the system's window class for dialogs. The process check keeps out dialogs
        // of other programs on the same display.
        if (process == ::GetCurrentProcessId() && ::IsWindowVisible(window) && std::wstring_view(name) == L"#32770") {
          reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
        }
        // TRUE keeps the enumeration going, so that all matching windows are collected.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Puts a real Gui, HTTP server and bridge around an App whose services are fakes. RunWindow blocks
// the test's thread, so whatever has to happen while the window runs comes from a second thread,
// and the fakes' counters are read after the run.
class GuiWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring probe =
        (fs::path(*ProcessLauncher().ExecutablePath()).parent_path() / "launch_probe.exe").wstring();
    // The size is in bytes and counts the terminating NUL: a path of 10 characters is stored as 22
    // bytes.
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kEdgeAppPath, nullptr, REG_SZ, probe.c_str(),
                                static_cast<DWORD>((probe.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    auto opened = Gui::Open();
    ASSERT_TRUE(opened) << opened.error().Message();
    gui_ = std::move(*opened);
    // Port 0 lets the system pick a free port; the tests ask the server for the number it got.
    auto listening = api::HttpServer::Listen("127.0.0.1", 0);
    ASSERT_TRUE(listening) << listening.error().Message();
    server_ = std::move(*listening);
    server_->Serve(bridge_.InFrontOf(notFound_));
    app_.SetEngine(nullptr, true);
  }
  void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, kEdgeAppPath); }

  // Runs the window here until it ends.
  Status runWindow() { return gui_->RunWindow(app_, server_->Port(), bridge_); }

  api::testing::HttpReply call() {
    return HttpClient(server_->Port())
        .Do("POST", kBridgePath, kCall, {{std::string(kBridgeTokenHeader), bridge_.Token()}});
  }

  TempDir dir_;
  // The started probe inherits this variable and so knows where to write. It needs dir_, which is
  // therefore declared first.
  ScopedEnv report_{"MARRAM_PROBE_REPORT", (dir_ / "edge.report").string()};
  testing::FakeNotifier notifier_;
  testing::FakeAutostart autostart_;
  testing::FakeLauncher launcher_;
  App app_{AppServices{.Notifications = &notifier_, .LaunchAtLogin = autostart_, .Processes = launcher_}};
  // Destroyed in reverse: the server stops before the bridge and the Gui go.
  std::unique_ptr<Gui> gui_;
  NotFound notFound_;
  DesktopBridge bridge_{NewBridgeToken()};
  std::unique_ptr<api::HttpServer> server_;
};

TEST_F(GuiWindowsTest, IconShowsTheTrayAndItsBalloons) {
  Notifier& notifications = gui_->Notifications();
  EXPECT_FALSE(notifications.Send({"early", "Marram", "before Initialize"}));
  ASSERT_TRUE(notifications.Initialize());
  // Before the tray: the notification shows the icon itself. Radio texts
  // may be anything: invalid UTF-8, NULs, far more than a balloon holds.
  const std::string hostile = std::string("SSID \xff\xfe\xc0\0tail", 13) + std::string(600, 'x') + "\xf0\x9f\x93";
  // The explicit length 13 keeps the NUL inside the text: 5 characters of "SSID ", 3 invalid
  // bytes, the NUL and 4 of "tail". The text ends in the first three bytes of a four-byte
  // character.
  EXPECT_TRUE(notifications.Send({"incident", hostile, hostile}));
  EXPECT_TRUE(notifications.Send({"incident", "", "no title"}));
  EXPECT_TRUE(notifications.Send({"incident", "no body", ""}));
  // Either text may be missing, but not both.
  EXPECT_FALSE(notifications.Send({"incident", "", ""}));

  ASSERT_TRUE(gui_->SystemTray().Start(TrayMenu{.Tooltip = "Marram", .Items = {{.Title = "Quit"}}}));
  EXPECT_TRUE(notifications.Send({"incident", "Deauth flood", "aa:bb:cc:dd:ee:ff, 42 frames"}));
  gui_->SystemTray().End();
  notifications.Uninitialize();
  EXPECT_FALSE(notifications.Send({"late", "Marram", "after Uninitialize"}));
}

TEST_F(GuiWindowsTest, WindowOpensEdgeWhosePageReachesAppUntilQuit) {
  std::atomic<bool> returned = false;
  std::jthread operatorThread([&] {
    const std::vector<std::string> args = probeArgs(dir_ / "edge.report");
    EXPECT_THAT(args,
                ElementsAre(fmt::format("--app=http://localhost:{}/#desktop={}", server_->Port(), bridge_.Token()),
                            "--user-data-dir=" + localAppData() + R"(\Marram\Edge)", "--no-first-run"));
    const auto answered = call();
    EXPECT_EQ(answered.Status, 200u) << answered.Body;
    EXPECT_THAT(answered.Body, StartsWith(R"({"result":true})"));
    // The flag is set only after runWindow returns, so it is still false here unless the window
    // ended before Quit.
    EXPECT_FALSE(returned) << "the window runs until Quit";
    gui_->Quit();
  });
  ASSERT_TRUE(runWindow());
  returned = true;
  operatorThread.join();
  EXPECT_EQ(notifier_.initializations, 1) << "startup ran";
  EXPECT_EQ(notifier_.uninitializations, 1) << "shutdown ran";

  // The server outlives the window, so the call still gets an HTTP answer, not a refused
  // connection.
  const auto late = call();
  EXPECT_EQ(late.Status, 503u) << "detached once the window ended: " << late.Body;
}

TEST_F(GuiWindowsTest, QuitBeforeTheRunEndsItOnceStarted) {
  // No window runs yet, so the request has to be remembered until the run starts; if it were lost,
  // runWindow would not return.
  gui_->Quit();
  ASSERT_TRUE(runWindow());
  EXPECT_EQ(notifier_.initializations, 1);
  EXPECT_EQ(notifier_.uninitializations, 1);
}

TEST_F(GuiWindowsTest, QuitDismissesTheStartupQuestionWithItsCancelButton) {
  app_.SetHardwareFallback("no sniffer on COM3");
  std::jthread operatorThread([&] {
    // Quit must come while the question is open, so the thread first waits for a visible dialog.
    EXPECT_TRUE(WaitUntil([] { return !shownDialogs().empty(); })) << "the question was not shown";
    gui_->Quit();
  });
  ASSERT_TRUE(runWindow());
  EXPECT_THAT(shownDialogs(), ElementsAre()) << "the question is gone";
  EXPECT_EQ(notifier_.uninitializations, 1);
}

TEST_F(GuiWindowsTest, SessionEndFinishesTheTeardownBeforeItsHandlerReturns) {
  std::atomic<bool> handlerReturned = false;
  // Declared before operatorThread, which assigns to it, and after the flag its own thread sets:
  // destruction joins the threads before what they use goes.
  std::jthread session;
  std::jthread operatorThread([&] {
    // Only the wait matters here: once Edge has been started, the shell window is expected to
    // exist.
    probeArgs(dir_ / "edge.report");
    const HWND shell = ::FindWindowW(kShellWindowClass, nullptr);
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(::SendMessageW(shell, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    // SendMessageW returns only when the window's handler has, and that handler is meant to block
    // until the teardown is done. A thread of its own takes the wait, so that operatorThread can
    // end and be joined below.
    session = std::jthread([&, shell] {
      ::SendMessageW(shell, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
      handlerReturned = true;
    });
  });
  ASSERT_TRUE(runWindow()) << "the session's end ends the window";
  operatorThread.join();
  EXPECT_EQ(notifier_.uninitializations, 1) << "shutdown ran";
  const auto during = call();
  EXPECT_EQ(during.Status, 503u) << "a bridge call fails at once: " << during.Body;
  EXPECT_FALSE(handlerReturned) << "Windows could end the process before its teardown";

  // Destroying the Gui is the last step of the teardown; only then may the WM_ENDSESSION handler
  // return.
  gui_.reset();
  ASSERT_TRUE(WaitUntil([&] { return handlerReturned.load(); }));
}

}  // namespace
}  // namespace marram::desktop
