#include "desktop/notify_icon_tray_windows.h"

#include <shellapi.h>
#include <windowsx.h>

#include <memory>
#include <utility>

namespace marram::desktop {

namespace {

struct MenuDestroyer {
  void operator()(HMENU menu) const { ::DestroyMenu(menu); }
};
using OwnedMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;

OwnedMenu buildMenu(const PopupMenuModel& model) {
  OwnedMenu menu(::CreatePopupMenu());
  for (const PopupEntry& entry : model.Entries()) {
    ::AppendMenuW(menu.get(), entry.Flags, entry.Command, entry.Text.empty() ? nullptr : entry.Text.c_str());
  }
  return menu;
}

}  // namespace

NotifyIconTray::NotifyIconTray(NotifyIcon& icon, HWND window) : icon_(icon), window_(window) {}

Status NotifyIconTray::Start(TrayMenu menu) {
  const std::string tooltip = menu.Tooltip;
  {
    const std::scoped_lock lock(mu_);
    menu_.emplace(std::move(menu));
  }
  return icon_.Show(tooltip);
}

void NotifyIconTray::End() {
  icon_.Remove();
  // Waits for a callback that runs: none runs once End returned.
  const std::scoped_lock lock(mu_);
  menu_.reset();
}

void NotifyIconTray::OnIconMessage(WPARAM wParam, LPARAM lParam) {
  // Both buttons open the menu, as on Linux, where the indicator shows its
  // menu on any click: the dashboard is one entry away, and a stray click
  // never starts a browser.
  switch (LOWORD(lParam)) {
    case WM_CONTEXTMENU:
    case NIN_SELECT:
    case NIN_KEYSELECT:
      showMenu({GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
      break;
    default:
      break;
  }
}

void NotifyIconTray::showMenu(POINT anchor) {
  OwnedMenu menu;
  {
    const std::scoped_lock lock(mu_);
    if (!menu_) {
      return;
    }
    menu = buildMenu(*menu_);
  }
  // Without the foreground the menu would not close when the user clicks
  // elsewhere; the WM_NULL afterwards lets it close on the first click.
  ::SetForegroundWindow(window_);
  const UINT command = static_cast<UINT>(::TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                            anchor.x, anchor.y, window_, nullptr));
  ::PostMessageW(window_, WM_NULL, 0, 0);
  const std::scoped_lock lock(mu_);
  if (menu_) {
    menu_->Choose(command);
  }
}

}  // namespace marram::desktop
