#pragma once

// The shell's window thread on Windows: a hidden top-level window and the
// message loop that serves it. It is a real top-level window, not a
// message-only one, because only top-level windows get the session's end
// (WM_QUERYENDSESSION, WM_ENDSESSION) and Explorer's "TaskbarCreated".

#include <windows.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/error.h"

namespace marram::desktop {

// The hidden window's class, by which tests find it.
inline constexpr const wchar_t* kShellWindowClass = L"MarramShellWindow";

class WindowThread {
 public:
  // Answers a message of the hidden window, or nothing to leave it to the
  // default handling. Runs on the thread.
  using Handler = std::function<std::optional<LRESULT>(UINT message, WPARAM wParam, LPARAM lParam)>;

  // Starts the thread and waits until its window exists; fails when it
  // cannot be created (no desktop to show windows on).
  static Result<std::unique_ptr<WindowThread>> Start(Handler handler);

  // Ends the loop and joins the thread; tasks still queued run first.
  ~WindowThread();
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  HWND Window() const { return window_; }
  DWORD ThreadId() const { return threadId_; }

  // Runs `task` on the thread, from whichever message loop runs there (also
  // a menu's or a dialog's). False, and `task` dropped, once the loop ended.
  // Callable from any thread.
  bool Post(std::function<void()> task);

  // Runs the queued tasks now. On the thread only.
  void RunPending();

 private:
  explicit WindowThread(Handler handler);
  void run(std::promise<Status>& created);
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  Handler handler_;
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace marram::desktop
