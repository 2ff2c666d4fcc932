#include "serialio/serial_port.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "common/win32_text.h"

namespace marram::serialio {
namespace {

class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~UniqueHandle() {
    if (Valid()) {
      ::CloseHandle(handle_);
    }
  }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle& operator=(UniqueHandle&&) = delete;

  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

UniqueHandle manualResetEvent() {
  return UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

// "COM12" names the device \\.\COM12; a name already in device form is kept.
std::wstring devicePath(const std::string& name) {
  const std::wstring wide = Widen(name);
  return wide.starts_with(L"\\\\.\\") ? wide : L"\\\\.\\" + wide;
}

Status applyLineSettings(HANDLE port, int baud) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(port, &dcb)) {
    return Fail(Win32Reason(::GetLastError()));
  }
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  // The lines are asserted for as long as the port is open.
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  if (!::SetCommState(port, &dcb)) {
    return Fail(Win32Reason(::GetLastError()));
  }
  return {};
}

// Reads wait for as many bytes as they ask for (the waiting is bounded by
// the port itself, below); writes never time out.
bool setNoTimeouts(HANDLE port) {
  COMMTIMEOUTS timeouts{};
  return ::SetCommTimeouts(port, &timeouts) != 0;
}

// A Read takes the bytes the driver holds; when it holds none, it waits for
// one byte (cancelled when the time-out passes) and then takes the rest. The
// driver's own read time-outs are not used: Wine's server does not honour
// them, nor the setting that returns at once with what has arrived, and it
// fails on cancelling WaitCommEvent. Every wait watches the close event too,
// so Close from another thread ends a pending read or write at once; the
// operation is then cancelled and awaited before its buffer and OVERLAPPED
// go out of scope.
class CommPort final : public Port {
 public:
  CommPort(UniqueHandle port, UniqueHandle closeEvent, UniqueHandle readEvent, UniqueHandle writeEvent)
      : port_(std::move(port)),
        closeEvent_(std::move(closeEvent)),
        readEvent_(std::move(readEvent)),
        writeEvent_(std::move(writeEvent)) {}

  Result<std::size_t> Read(std::span<std::uint8_t> buf, std::chrono::milliseconds timeout) override {
    if (closed_.load()) {
      return Fail("port closed");
    }
    if (buf.empty()) {
      return 0;
    }
    const Result<std::size_t> held = readHeld(buf);
    if (!held || *held > 0) {
      return held;
    }
    const auto waitMs = static_cast<DWORD>(std::clamp<std::int64_t>(timeout.count(), 1, MAXDWORD - 1));
    const Result<std::size_t> first = read(buf.first(1), waitMs);
    if (!first || *first == 0) {
      return first;
    }
    const Result<std::size_t> rest = readHeld(buf.subspan(1));
    if (!rest) {
      return rest;
    }
    return 1 + *rest;
  }

  Status Write(ByteView bytes) override {
    const std::scoped_lock lock(writeMutex_);
    while (!bytes.empty()) {
      if (closed_.load()) {
        return Fail("port closed");
      }
      const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
      const Result<std::size_t> written = transfer(
          writeEvent_.Get(), [&](OVERLAPPED* ov) { return ::WriteFile(port_.Get(), bytes.data(), size, nullptr, ov); },
          INFINITE);
      if (!written) {
        return std::unexpected(written.error());
      }
      bytes = bytes.subspan(*written);
    }
    return {};
  }

  void Close() override {
    if (!closed_.exchange(true)) {
      // The event stays set from now on, ending every later wait too.
      ::SetEvent(closeEvent_.Get());
    }
  }

 private:
  // As many of the bytes the driver holds as fit in `buf`, at once.
  Result<std::size_t> readHeld(std::span<std::uint8_t> buf) {
    COMSTAT status{};
    DWORD errors = 0;
    if (!::ClearCommError(port_.Get(), &errors, &status)) {
      return Fail(Win32Reason(::GetLastError()));
    }
    const std::size_t held = std::min<std::size_t>(buf.size(), status.cbInQue);
    return held == 0 ? Result<std::size_t>(0) : read(buf.first(held), INFINITE);
  }

  // Fills `buf`; 0 bytes when `waitMs` passed first.
  Result<std::size_t> read(std::span<std::uint8_t> buf, DWORD waitMs) {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(buf.size(), MAXDWORD));
    return transfer(
        readEvent_.Get(), [&](OVERLAPPED* ov) { return ::ReadFile(port_.Get(), buf.data(), size, nullptr, ov); },
        waitMs);
  }

  // Starts one overlapped transfer with `start` and waits for it, for Close
  // or for `waitMs`, after which it is cancelled; the bytes it moved. A
  // failed transfer ends the port for good: the device went away.
  template <typename Start>
  Result<std::size_t> transfer(HANDLE done, Start&& start, DWORD waitMs) {
    OVERLAPPED ov{};
    ov.hEvent = done;
    ::ResetEvent(done);
    const bool completedAtOnce = start(&ov) != 0;
    if (!completedAtOnce && ::GetLastError() != ERROR_IO_PENDING) {
      return Fail(Win32Reason(::GetLastError()));
    }
    // Not every driver sets the event when the transfer completes at once.
    const std::array waits{done, closeEvent_.Get()};
    const DWORD woke = completedAtOnce
                           ? WAIT_OBJECT_0
                           : ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, waitMs);
    DWORD moved = 0;
    if (woke != WAIT_OBJECT_0) {
      ::CancelIoEx(port_.Get(), &ov);
      const bool completed = ::GetOverlappedResult(port_.Get(), &ov, &moved, TRUE) != 0;
      if (closed_.load()) {
        return Fail("port closed");
      }
      return completed ? moved : 0;
    }
    if (!::GetOverlappedResult(port_.Get(), &ov, &moved, FALSE)) {
      return Fail(Win32Reason(::GetLastError()));
    }
    return moved;
  }

  const UniqueHandle port_;
  const UniqueHandle closeEvent_;
  const UniqueHandle readEvent_;
  const UniqueHandle writeEvent_;
  std::atomic<bool> closed_{false};
  std::mutex writeMutex_;
};

}  // namespace

Result<std::unique_ptr<Port>> OpenSerialPort(const std::string& name, int baud) {
  const auto fail = [&name](const std::string& reason) { return Fail("open " + name + ": " + reason); };
  if (baud <= 0) {
    return fail("unsupported baud rate " + std::to_string(baud));
  }
  UniqueHandle port(::CreateFileW(devicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr));
  if (!port.Valid()) {
    return fail(Win32Reason(::GetLastError()));
  }
  if (Status st = applyLineSettings(port.Get(), baud); !st) {
    return fail(st.error().Message());
  }
  if (!setNoTimeouts(port.Get())) {
    return fail(Win32Reason(::GetLastError()));
  }
  UniqueHandle closeEvent = manualResetEvent();
  UniqueHandle readEvent = manualResetEvent();
  UniqueHandle writeEvent = manualResetEvent();
  if (!closeEvent.Valid() || !readEvent.Valid() || !writeEvent.Valid()) {
    return fail(Win32Reason(::GetLastError()));
  }
  return std::make_unique<CommPort>(std::move(port), std::move(closeEvent), std::move(readEvent),
                                    std::move(writeEvent));
}

}  // namespace marram::serialio
