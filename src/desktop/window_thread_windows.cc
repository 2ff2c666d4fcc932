#include "desktop/window_thread_windows.h"

#include <objbase.h>

#include <utility>

#include "common/win32_text.h"

namespace marram::desktop {

namespace {

// A task waits in the queue; this message makes the loop run the queue.
constexpr UINT kRunTasks = WM_APP;
// Ends the loop; WM_CLOSE is not used, as other programs send it too.
constexpr UINT kStop = WM_APP + 2;

Status registerClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kShellWindowClass;
  // Registered once per process; a second Gui (in tests) finds it there.
  if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return Fail(Errorf("register the window class: {}", Win32Reason(::GetLastError())));
  }
  return {};
}

}  // namespace

WindowThread::WindowThread(Handler handler) : handler_(std::move(handler)) {}

Result<std::unique_ptr<WindowThread>> WindowThread::Start(Handler handler) {
  std::unique_ptr<WindowThread> thread(new WindowThread(std::move(handler)));
  std::promise<Status> created;
  std::future<Status> result = created.get_future();
  thread->thread_ = std::thread([&thread = *thread, created = std::move(created)]() mutable { thread.run(created); });
  if (Status status = result.get(); !status) {
    thread->thread_.join();
    return Fail(Wrap("open the shell window", status.error()));
  }
  return thread;
}

WindowThread::~WindowThread() {
  if (!thread_.joinable()) {
    return;
  }
  {
    const std::scoped_lock lock(mu_);
    ended_ = true;
  }
  ::PostMessageW(window_, kStop, 0, 0);
  thread_.join();
}

bool WindowThread::Post(std::function<void()> task) {
  const std::scoped_lock lock(mu_);
  if (ended_) {
    return false;
  }
  tasks_.push_back(std::move(task));
  // One message per task; a message lost to a full queue is made up for by
  // the next one, which runs every task queued.
  ::PostMessageW(window_, kRunTasks, 0, 0);
  return true;
}

void WindowThread::RunPending() {
  while (true) {
    std::function<void()> task;
    {
      const std::scoped_lock lock(mu_);
      if (tasks_.empty()) {
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void WindowThread::run(std::promise<Status>& created) {
  // Apartment-threaded COM, which ShellExecuteExW may need.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  threadId_ = ::GetCurrentThreadId();
  if (Status registered = registerClass(); !registered) {
    created.set_value(std::move(registered));
    return;
  }
  window_ = ::CreateWindowExW(0, kShellWindowClass, L"Marram", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) {
    created.set_value(Fail(Win32Reason(::GetLastError())));
    return;
  }
  // The window procedure is switched in only now, so that it never sees a
  // message before the pointer to this is in place.
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&windowProc));
  created.set_value({});

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // Ended: Post refuses new tasks, and those already queued still run, so
  // that whoever waits for one gets its answer.
  RunPending();
  ::DestroyWindow(window_);
  if (SUCCEEDED(com)) {
    ::CoUninitialize();
  }
}

LRESULT CALLBACK WindowThread::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<WindowThread*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case kRunTasks:
      self->RunPending();
      return 0;
    case kStop:
      ::PostQuitMessage(0);
      return 0;
    default:
      if (const std::optional<LRESULT> answer = self->handler_(message, wParam, lParam)) {
        return *answer;
      }
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace marram::desktop
