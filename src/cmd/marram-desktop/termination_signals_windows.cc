#include <windows.h>

#include <array>
#include <memory>
#include <stop_token>

#include "cmd/marram-desktop/termination_signals.h"

namespace marram::cmd {

namespace {

// Set by the console's control handler; made once, before the handler is
// installed, and never closed.
HANDLE requested = nullptr;

BOOL WINAPI onConsoleControl(DWORD event) {
  SetEvent(requested);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    return TRUE;
  }
  // Close, log-off and shutdown end the process as soon as this handler
  // returns; holding it lets the teardown finish (the system allows a few
  // seconds) and the process end from main.
  Sleep(INFINITE);
  return TRUE;
}

struct CloseHandle {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, CloseHandle>;

}  // namespace

struct TerminationSignals::Waitables {
  HANDLE requested;
};

TerminationSignals TerminationSignals::TakeOver() {
  requested = CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  return TerminationSignals(std::make_unique<Waitables>(requested));
}

TerminationSignals::TerminationSignals(std::unique_ptr<Waitables> waitables) : waitables_(std::move(waitables)) {}
TerminationSignals::TerminationSignals(TerminationSignals&&) noexcept = default;
TerminationSignals& TerminationSignals::operator=(TerminationSignals&&) noexcept = default;
TerminationSignals::~TerminationSignals() = default;

bool TerminationSignals::Wait(std::stop_token stop) const {
  const UniqueHandle stopped(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const std::stop_callback wakeup(std::move(stop), [event = stopped.get()] { SetEvent(event); });
  const std::array<HANDLE, 2> waits{waitables_->requested, stopped.get()};
  return WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE) == WAIT_OBJECT_0;
}

}  // namespace marram::cmd
