#pragma once

// The system-tray icon and its menu.

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"

namespace marram::desktop {

struct TrayItem {
  enum class Kind { kAction, kCheckbox, kSeparator };
  Kind ItemKind = Kind::kAction;
  std::string Title;
  std::string Tooltip;
  // Checkbox: the check shown when the menu is built.
  bool Checked = false;
  // Action: called on a click.
  std::function<void()> OnClick;
  // Checkbox: called on a click with the check shown before it; returns the
  // check to show afterwards.
  std::function<bool(bool checked)> OnToggle;
};

struct TrayMenu {
  std::string Tooltip;
  std::vector<TrayItem> Items;
};

// A tray backend. Callbacks run on the thread of the backend's event loop
// (the window's, for the GTK backend).
class Tray {
 public:
  virtual ~Tray() = default;
  // Shows the icon with `menu`. Called once.
  virtual Status Start(TrayMenu menu) = 0;
  // Removes the icon; no callback runs afterwards. Harmless when Start was
  // not called or failed.
  virtual void End() = 0;
};

}  // namespace marram::desktop
