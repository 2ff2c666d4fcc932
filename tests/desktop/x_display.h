#pragma once

// What the test's X display shows, read through Xlib (kept out of the test
// sources: Xlib's macros, Status, None and Bool, clash with the project's
// names).

#include <filesystem>
#include <string>
#include <vector>

namespace marram::desktop::testing {

// Saves the whole screen of the display as a PNG at `path`; returns how many
// distinct colours it holds (1 for a blank screen, 0 when it failed).
std::size_t SaveScreenshot(const std::filesystem::path& path);

struct ShownWindow {
  unsigned long Id = 0;  // the X window
  std::string Title;
  int Width = 0;
  int Height = 0;
};

// The top-level windows shown on the display.
std::vector<ShownWindow> ShownWindows();

// Asks `window` to close, as a window manager's close button does.
void CloseWindow(const ShownWindow& window);

}  // namespace marram::desktop::testing
