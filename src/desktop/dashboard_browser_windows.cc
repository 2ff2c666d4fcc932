#include "desktop/dashboard_browser_windows.h"

#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <utility>
#include <vector>

#include "common/win32_text.h"
#include "desktop/app_paths_windows.h"

namespace marram::desktop {

namespace {

// Edge's own profile for the dashboard, under the user's local application
// data, so that its window is not merged into the user's browser session
// (whose instance would take the command line and ignore --app).
Result<std::wstring> edgeProfile() {
  PWSTR folder = nullptr;
  const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  const std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(folder, &::CoTaskMemFree);
  if (FAILED(found)) {
    return Fail(Errorf("find the local application data folder: {}", Win32Reason(static_cast<DWORD>(found))));
  }
  return std::wstring(folder) + LR"(\Marram\Edge)";
}

// The arguments hold no double quotes (a URL of ours, a folder path), so
// quotes around each suffice for CommandLineToArgvW to read them back.
std::wstring commandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const std::wstring& arg : args) {
    line += line.empty() ? L"\"" : L" \"";
    line += arg;
    line += L'"';
  }
  return line;
}

// The visible top-level windows of `process`.
std::vector<HWND> windowsOf(DWORD process) {
  struct Search {
    DWORD Process;
    std::vector<HWND> Found;
  } search{process, {}};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto& found = *reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == found.Process && ::IsWindowVisible(window) && ::GetWindow(window, GW_OWNER) == nullptr) {
          found.Found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

}  // namespace

Result<std::wstring> FindEdge() {
  if (auto path = RegisteredProgram(L"msedge.exe")) {
    return std::move(*path);
  }
  return Fail("Microsoft Edge is not installed");
}

DashboardBrowser::DashboardBrowser(std::string url) : url_(std::move(url)) {}

DashboardBrowser::~DashboardBrowser() {
  if (edge_ != nullptr) {
    ::CloseHandle(edge_);
  }
}

Status DashboardBrowser::Open() {
  if (auto edge = FindEdge()) {
    return openInEdge(*edge);
  }
  SHELLEXECUTEINFOW open{};
  open.cbSize = sizeof open;
  open.fMask = SEE_MASK_NOASYNC;
  open.lpVerb = L"open";
  const std::wstring url = Widen(url_);
  open.lpFile = url.c_str();
  open.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&open)) {
    return Fail(Errorf("open {} in the default browser: {}", url_, Win32Reason(::GetLastError())));
  }
  return {};
}

Status DashboardBrowser::openInEdge(const std::wstring& edge) {
  auto profile = edgeProfile();
  if (!profile) {
    return Fail(profile.error());
  }
  std::wstring line = commandLine({edge, L"--app=" + Widen(url_), L"--user-data-dir=" + *profile, L"--no-first-run"});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(edge.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return Fail(Errorf("start Microsoft Edge ({}): {}", Narrow(edge), Win32Reason(::GetLastError())));
  }
  ::CloseHandle(process.hThread);
  // The window it opens may come to the front, as the user asked for it.
  ::AllowSetForegroundWindow(process.dwProcessId);
  if (edge_ != nullptr) {
    ::CloseHandle(edge_);
  }
  edge_ = process.hProcess;
  return {};
}

Status DashboardBrowser::Show() {
  const std::vector<HWND> windows = edge_ != nullptr ? windowsOf(::GetProcessId(edge_)) : std::vector<HWND>();
  if (windows.empty()) {
    return Open();
  }
  for (const HWND window : windows) {
    if (::IsIconic(window)) {
      ::ShowWindow(window, SW_RESTORE);
    }
    ::SetForegroundWindow(window);
  }
  return {};
}

void DashboardBrowser::Close() {
  if (edge_ == nullptr) {
    return;
  }
  for (const HWND window : windowsOf(::GetProcessId(edge_))) {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
  }
}

}  // namespace marram::desktop
