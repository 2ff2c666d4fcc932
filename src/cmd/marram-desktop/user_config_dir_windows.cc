#include <windows.h>
// windows.h first: the shell's headers need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include <system_error>

#include "cmd/marram-desktop/user_config_dir.h"
#include "common/win32_text.h"

namespace marram::cmd {

namespace fs = std::filesystem;

Result<fs::path> UserConfigDir(const Environment& /*env*/) {
  PWSTR folder = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
  fs::path path;
  if (SUCCEEDED(found)) {
    path = fs::path(folder);
  }
  CoTaskMemFree(folder);
  if (FAILED(found)) {
    return Fail(Errorf("the roaming application data folder is unknown: {}", Win32Reason(HRESULT_CODE(found))));
  }
  return path;
}

bool MakeUserDirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  return fs::is_directory(dir, ec);
}

}  // namespace marram::cmd
