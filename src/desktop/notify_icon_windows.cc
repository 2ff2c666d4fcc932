#include "desktop/notify_icon_windows.h"

#include <shellapi.h>

#include <algorithm>

#include "common/log.h"
#include "common/win32_text.h"

namespace marram::desktop {

namespace {

// The program's only icon.
constexpr UINT kIconId = 1;
// The icon resource of marram-desktop.exe (packaging/windows).
constexpr WORD kIconResource = 1;

// The executable's icon at the size of `metric`, or the system's application
// icon for an executable without one (the tests'). Both are shared handles,
// which the system frees with the process.
HICON loadIcon(int metric) {
  const int size = ::GetSystemMetrics(metric);
  auto* icon = static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                               size, size, LR_DEFAULTCOLOR | LR_SHARED));
  // IDI_APPLICATION is a resource number, spelt as a narrow name here.
  return icon != nullptr ? icon : ::LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
}

}  // namespace

void CopyTruncated(std::span<wchar_t> out, std::wstring_view text) {
  if (out.empty()) {
    return;
  }
  std::size_t n = std::min(text.size(), out.size() - 1);
  // A cut after a leading surrogate would leave half a character.
  if (n > 0 && n < text.size() && IS_HIGH_SURROGATE(text[n - 1])) {
    --n;
  }
  std::copy_n(text.begin(), n, out.begin());
  out[n] = L'\0';
}

NotifyIcon::NotifyIcon(HWND window)
    : window_(window), smallIcon_(loadIcon(SM_CXSMICON)), largeIcon_(loadIcon(SM_CXICON)) {}

NotifyIcon::~NotifyIcon() {
  Remove();
}

NOTIFYICONDATAW NotifyIcon::data(UINT flags) const {
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = window_;
  icon.uID = kIconId;
  icon.uFlags = flags;
  return icon;
}

Status NotifyIcon::add() {
  NOTIFYICONDATAW icon = data(NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_SHOWTIP);
  icon.uCallbackMessage = kIconMessage;
  icon.hIcon = smallIcon_;
  CopyTruncated(icon.szTip, tooltip_);
  if (!::Shell_NotifyIconW(NIM_ADD, &icon)) {
    return Fail("the notification area is not available");
  }
  // Version 4: clicks arrive as WM_CONTEXTMENU and NIN_SELECT with the
  // icon's position, and the tooltip is the one given here.
  icon.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &icon);
  shown_ = true;
  return {};
}

Status NotifyIcon::Show(std::string_view tooltip) {
  const std::scoped_lock lock(mu_);
  tooltip_ = Widen(tooltip);
  wanted_ = true;
  if (shown_) {
    NOTIFYICONDATAW icon = data(NIF_TIP | NIF_SHOWTIP);
    CopyTruncated(icon.szTip, tooltip_);
    ::Shell_NotifyIconW(NIM_MODIFY, &icon);
    return {};
  }
  return add();
}

Status NotifyIcon::EnsureShown() {
  const std::scoped_lock lock(mu_);
  wanted_ = true;
  return shown_ ? Status() : add();
}

Status NotifyIcon::Balloon(std::string_view title, std::string_view body) {
  const std::scoped_lock lock(mu_);
  if (!shown_) {
    return Fail("the notification icon is not shown");
  }
  NOTIFYICONDATAW icon = data(NIF_INFO);
  // An empty text would take the balloon away rather than show it.
  const bool bodyless = body.empty();
  CopyTruncated(icon.szInfoTitle, Widen(bodyless ? std::string_view() : title));
  CopyTruncated(icon.szInfo, Widen(bodyless ? title : body));
  if (icon.szInfo[0] == L'\0') {
    return Fail("a notification needs a title or a text");
  }
  icon.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
  icon.hBalloonIcon = largeIcon_;
  if (!::Shell_NotifyIconW(NIM_MODIFY, &icon)) {
    return Fail("the notification area did not take the notification");
  }
  return {};
}

void NotifyIcon::Restore() {
  const std::scoped_lock lock(mu_);
  // Explorer's new taskbar has none of the icons of the old one.
  shown_ = false;
  if (wanted_) {
    if (const Status added = add(); !added) {
      log::Printf("tray: {}", added.error());
    }
  }
}

void NotifyIcon::Remove() {
  const std::scoped_lock lock(mu_);
  wanted_ = false;
  if (shown_) {
    NOTIFYICONDATAW icon = data(0);
    ::Shell_NotifyIconW(NIM_DELETE, &icon);
    shown_ = false;
  }
}

}  // namespace marram::desktop
