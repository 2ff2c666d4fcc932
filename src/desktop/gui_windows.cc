// The shell on Windows: the dashboard in Microsoft Edge's app window (or the
// default browser) reaching App through the desktop bridge, the
// notification icon with its menu, and its balloons as notifications.
//
// Threads: a thread of the Gui's own runs the hidden shell window and its
// message loop from Open to the Gui's end. It is "the window's thread": App's
// hooks, the tray's callbacks, the bridge's calls and the questions run
// there. RunWindow, on the main thread, only starts and ends the window's
// run on it and waits in between.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/log.h"
#include "desktop/balloon_notifier_windows.h"
#include "desktop/bound_calls.h"
#include "desktop/dashboard_browser_windows.h"
#include "desktop/gui.h"
#include "desktop/notify_icon_tray_windows.h"
#include "desktop/notify_icon_windows.h"
#include "desktop/question_dialog_windows.h"
#include "desktop/window_thread_windows.h"

namespace marram::desktop {

namespace {

// How long the end of the session waits for the process's teardown (the
// HTTP server and the engine closing) before it lets Windows end the
// process.
constexpr std::chrono::seconds kSessionEndGrace{20};

constexpr std::string_view kWindowClosed = "the desktop window is closed";

class WindowsGui final : public Gui, private ShellContext {
 public:
  WindowsGui() = default;
  ~WindowsGui() override;

  Status Open();

  Notifier& Notifications() override { return *notifier_; }
  Tray& SystemTray() override { return *tray_; }
  Status RunWindow(App& app, std::int64_t httpPort, DesktopBridge& bridge) override;
  void Quit() override;

 private:
  // Where the window's run is; it goes forward only.
  enum class Run { kNotStarted, kOpen, kClosing, kClosed };

  // ShellContext, for App.
  void ShowWindow() override;
  Result<std::string> Ask(const Question& question) override;

  std::optional<LRESULT> onMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // The window's run on its thread: its start, its end, the end of the
  // session, and one bridge call.
  void startWindow();
  void requestEnd();
  void endWindow();
  void endSession();
  Result<std::string> callBound(const std::string& message);

  std::unique_ptr<WindowThread> thread_;
  std::optional<NotifyIcon> icon_;
  std::optional<NotifyIconTray> tray_;
  std::optional<BalloonNotifier> notifier_;
  const UINT taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");

  std::mutex mu_;
  std::condition_variable changed_;
  Run run_ = Run::kNotStarted;
  bool quitRequested_ = false;
  bool tornDown_ = false;
  // Set by RunWindow before the start and kept until the Gui's end.
  App* app_ = nullptr;
  DesktopBridge* bridge_ = nullptr;
  // The window's thread only.
  std::optional<DashboardBrowser> dashboard_;
  bool starting_ = false;
  bool endAfterStart_ = false;
};

Status WindowsGui::Open() {
  auto thread = WindowThread::Start(
      [this](UINT message, WPARAM wParam, LPARAM lParam) { return onMessage(message, wParam, lParam); });
  if (!thread) {
    return Fail(thread.error());
  }
  thread_ = std::move(*thread);
  icon_.emplace(thread_->Window());
  tray_.emplace(*icon_, thread_->Window());
  notifier_.emplace(*icon_);
  return {};
}

WindowsGui::~WindowsGui() {
  {
    const std::scoped_lock lock(mu_);
    tornDown_ = true;
  }
  // The end of the session waits for this before Windows ends the process.
  changed_.notify_all();
  if (icon_) {
    icon_->Remove();
  }
  thread_.reset();
}

std::optional<LRESULT> WindowsGui::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kIconMessage) {
    tray_->OnIconMessage(wParam, lParam);
    return 0;
  }
  if (message == taskbarCreated_) {
    icon_->Restore();
    return 0;
  }
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != FALSE) {
        endSession();
      }
      return 0;
    case WM_CLOSE:
      // Another program asks the process to end (taskkill without /f).
      Quit();
      return 0;
    default:
      return std::nullopt;
  }
}

Status WindowsGui::RunWindow(App& app, std::int64_t httpPort, DesktopBridge& bridge) {
  {
    const std::scoped_lock lock(mu_);
    app_ = &app;
    bridge_ = &bridge;
  }
  bridge.Attach([this](const std::string& message) { return callBound(message); });
  const std::string url = fmt::format("http://localhost:{}/{}{}", httpPort, kBridgeFragment, bridge.Token());
  thread_->Post([this, url] {
    dashboard_.emplace(url);
    startWindow();
  });
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return quitRequested_ || run_ == Run::kClosed; });
  lock.unlock();
  requestEnd();
  lock.lock();
  changed_.wait(lock, [this] { return run_ == Run::kClosed; });
  lock.unlock();
  bridge.Detach();
  return {};
}

void WindowsGui::requestEnd() {
  {
    const std::scoped_lock lock(mu_);
    // Ended already, maybe by the session's end, whose handler blocks the
    // window's thread: nothing is to be posted to it then.
    if (run_ == Run::kClosed) {
      return;
    }
  }
  thread_->Post([this] {
    // A question of the start-up hook runs a nested loop, in which this
    // may run: the window ends once the hook returned.
    if (starting_) {
      endAfterStart_ = true;
      return;
    }
    endWindow();
  });
}

void WindowsGui::startWindow() {
  {
    const std::scoped_lock lock(mu_);
    if (run_ != Run::kNotStarted) {
      return;
    }
    run_ = Run::kOpen;
  }
  if (const Status opened = dashboard_->Open(); !opened) {
    log::Printf("window: {}", opened.error());
  }
  starting_ = true;
  app_->startup(*this);
  starting_ = false;
  if (endAfterStart_) {
    endWindow();
  }
}

void WindowsGui::endWindow() {
  bool wasOpen = false;
  {
    const std::scoped_lock lock(mu_);
    wasOpen = run_ == Run::kOpen;
    if (run_ != Run::kClosed) {
      // From here on bridge calls fail at once.
      run_ = Run::kClosing;
    }
  }
  if (wasOpen) {
    app_->shutdown(*this);
    dashboard_->Close();
  }
  if (bridge_ != nullptr) {
    bridge_->Detach();
  }
  {
    const std::scoped_lock lock(mu_);
    run_ = Run::kClosed;
  }
  changed_.notify_all();
}

void WindowsGui::endSession() {
  // Windows may end the process as soon as this returns, so the process's
  // teardown happens before: the window ends here as the tray's Quit ends
  // it, RunWindow returns on the main thread, and this waits until the Gui,
  // the last thing the process ends, goes.
  {
    const std::scoped_lock lock(mu_);
    quitRequested_ = true;
  }
  endWindow();
  // Bridge calls queued meanwhile get their failure now rather than wait for
  // this thread.
  thread_->RunPending();
  std::unique_lock lock(mu_);
  if (!changed_.wait_for(lock, kSessionEndGrace, [this] { return tornDown_; })) {
    log::Line("session end: the shutdown did not finish in time");
  }
}

Result<std::string> WindowsGui::callBound(const std::string& message) {
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  std::future<Result<std::string>> result = answer->get_future();
  {
    const std::scoped_lock lock(mu_);
    // Posted under the lock, so that a call taken while the window is open
    // is queued before endWindow marks it closing, and gets its answer.
    if (run_ != Run::kOpen || !thread_->Post([this, answer, message] {
          bool open = false;
          {
            const std::scoped_lock running(mu_);
            open = run_ == Run::kOpen;
          }
          answer->set_value(open ? CallBound(*app_, message) : Fail(std::string(kWindowClosed)));
        })) {
      return Fail(std::string(kWindowClosed));
    }
  }
  return result.get();
}

void WindowsGui::Quit() {
  {
    const std::scoped_lock lock(mu_);
    quitRequested_ = true;
  }
  changed_.notify_all();
  // An open question or menu runs a modal loop of its own, which runs this
  // too: they close, and the window's thread gets back to its loop.
  thread_->Post([thread = thread_->ThreadId()] {
    DismissQuestions(thread);
    ::EndMenu();
  });
}

void WindowsGui::ShowWindow() {
  thread_->Post([this] {
    if (!dashboard_) {
      return;
    }
    if (const Status shown = dashboard_->Show(); !shown) {
      log::Printf("window: {}", shown.error());
    }
  });
}

Result<std::string> WindowsGui::Ask(const Question& question) {
  {
    const std::scoped_lock lock(mu_);
    if (quitRequested_) {
      return question.CancelButton;
    }
  }
  return AskModally(thread_->Window(), question);
}

// Started from Explorer, the Start menu or the Run key, the program got a
// console window of its own, which would stay open beside the dashboard
// until the end: it goes. Started from a console (cmd, PowerShell) the
// console is shared, and stays with its Ctrl-C.
void leaveOwnConsole() {
  DWORD attached[2] = {};
  if (::GetConsoleProcessList(attached, 2) == 1) {
    ::FreeConsole();
  }
}

}  // namespace

Result<std::unique_ptr<Gui>> Gui::Open() {
  auto gui = std::make_unique<WindowsGui>();
  if (const Status opened = gui->Open(); !opened) {
    return Fail(opened.error());
  }
  leaveOwnConsole();
  return gui;
}

}  // namespace marram::desktop
