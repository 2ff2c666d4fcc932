#pragma once

// The tray's menu as a Windows popup menu shows it: its entries, and what a
// chosen entry runs. Needs no window, so tests call it directly.

#include <windows.h>

#include <string>
#include <vector>

#include "desktop/tray.h"

namespace marram::desktop {

// One entry as AppendMenuW takes it.
struct PopupEntry {
  UINT Flags = 0;
  // Never 0: TrackPopupMenuEx answers 0 when nothing was chosen.
  UINT Command = 0;
  std::wstring Text;
};

class PopupMenuModel {
 public:
  explicit PopupMenuModel(TrayMenu menu);

  const std::string& Tooltip() const { return menu_.Tooltip; }

  // The entries, in order, with the checkboxes' current checks.
  std::vector<PopupEntry> Entries() const;

  // Runs the entry with `command`: an action's OnClick, or a checkbox's
  // OnToggle, whose answer is the check shown from then on. Nothing runs
  // for 0 (the menu was dismissed) or a command of no entry.
  void Choose(UINT command);

 private:
  TrayMenu menu_;
};

}  // namespace marram::desktop
