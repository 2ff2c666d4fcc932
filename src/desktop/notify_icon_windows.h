#pragma once

// The program's icon in the notification area, which the tray and the
// notifications share: the tray shows it with its menu, a notification
// appears as its balloon (shown as a toast by Windows 10 and 11).
// Thread-safe.

#include <windows.h>

#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

namespace marram::desktop {

// The message with which the icon reports clicks to its window.
inline constexpr UINT kIconMessage = WM_APP + 1;

// Copies as much of `text` as fits into `out` with its terminating NUL,
// never cutting a surrogate pair in two.
void CopyTruncated(std::span<wchar_t> out, std::wstring_view text);

class NotifyIcon {
 public:
  // `window` gets kIconMessage and must outlive the icon.
  explicit NotifyIcon(HWND window);
  ~NotifyIcon();
  NotifyIcon(const NotifyIcon&) = delete;
  NotifyIcon& operator=(const NotifyIcon&) = delete;

  // Shows the icon with `tooltip`, from now until Remove. When the
  // notification area is missing it fails, and the icon appears once
  // Explorer announces the taskbar (Restore).
  Status Show(std::string_view tooltip);
  // Shows the icon with the tooltip last given, unless it is shown.
  Status EnsureShown();
  // Shows `title` and `body` in the icon's balloon; any UTF-8 is safe.
  Status Balloon(std::string_view title, std::string_view body);
  // Adds the icon again after Explorer restarted (its taskbar lost it).
  void Restore();
  void Remove();

 private:
  NOTIFYICONDATAW data(UINT flags) const;
  Status add();

  const HWND window_;
  const HICON smallIcon_;
  const HICON largeIcon_;
  std::mutex mu_;
  std::wstring tooltip_ = L"Marram";
  bool wanted_ = false;
  bool shown_ = false;
};

}  // namespace marram::desktop
