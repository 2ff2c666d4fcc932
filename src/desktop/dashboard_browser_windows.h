#pragma once

// The dashboard's window on Windows: Microsoft Edge in app mode (a window
// of its own, without the browser's tabs and address bar) when it is
// installed, else a tab of the default browser.

#include <windows.h>

#include <string>

#include "common/error.h"

namespace marram::desktop {

// Where Edge is installed, from the App Paths of the user, then of the
// machine.
Result<std::wstring> FindEdge();

// Used on one thread (the shell window's, whose COM apartment the default
// browser may need).
class DashboardBrowser {
 public:
  // `url` is the page with the bridge's fragment.
  explicit DashboardBrowser(std::string url);
  ~DashboardBrowser();
  DashboardBrowser(const DashboardBrowser&) = delete;
  DashboardBrowser& operator=(const DashboardBrowser&) = delete;

  // Opens the window.
  Status Open();
  // Brings the Edge window to the front, restored; opens a window when
  // there is none (closed, or the page is in the default browser).
  Status Show();
  // Closes the Edge window that Open started.
  void Close();

 private:
  Status openInEdge(const std::wstring& edge);

  const std::string url_;
  HANDLE edge_ = nullptr;  // the Edge process started, while it runs
};

}  // namespace marram::desktop
