#pragma once

// The tray on Windows: the notification icon with a popup menu.

#include <windows.h>

#include <mutex>
#include <optional>

#include "desktop/notify_icon_windows.h"
#include "desktop/popup_menu_model_windows.h"
#include "desktop/tray.h"

namespace marram::desktop {

// Start and End may be called from any thread; the menu and its callbacks
// run on the thread of the icon's window.
class NotifyIconTray final : public Tray {
 public:
  // `icon` and `window` (the icon's) must outlive the tray.
  NotifyIconTray(NotifyIcon& icon, HWND window);

  Status Start(TrayMenu menu) override;
  void End() override;

  // Answers the icon's kIconMessage. On the window's thread.
  void OnIconMessage(WPARAM wParam, LPARAM lParam);

 private:
  void showMenu(POINT anchor);

  NotifyIcon& icon_;
  const HWND window_;
  std::mutex mu_;
  std::optional<PopupMenuModel> menu_;
};

}  // namespace marram::desktop
