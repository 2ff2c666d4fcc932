#pragma once

// The tray icon's menu and the two steps around the window run.

#include <functional>

#include "desktop/app.h"
#include "desktop/tray.h"

namespace marram::desktop {

// The menu: "Open Dashboard", "Reveal Capture in Wireshark", the "Launch at
// Login" and "Demo Mode" checkboxes (their checks read now) and "Quit",
// wired to `app`. A failing action is logged and its checkbox keeps its
// check.
TrayMenu buildTrayMenu(App& app);

struct TraySteps {
  // Builds the menu and shows the icon; a failure is logged.
  std::function<void()> Start;
  // Removes the icon.
  std::function<void()> End;
};

// The steps the process entry runs before the window (Start) and after its
// loop returned (End). `app` and `tray` must outlive them.
TraySteps setupTray(App& app, Tray& tray);

}  // namespace marram::desktop
