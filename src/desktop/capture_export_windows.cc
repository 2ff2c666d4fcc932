#include "desktop/capture_export_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <share.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

#include "common/win32_text.h"
#include "desktop/app_paths_windows.h"
#include "desktop/capture_export.h"

namespace marram::desktop {

namespace {

// Lower case only: on Windows, names that differ only in case name the same
// file.
constexpr std::wstring_view kNameCharacters = L"abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameLength = 6;
constexpr int kCreateAttempts = 100;

std::wstring randomName(std::random_device& entropy) {
  std::uniform_int_distribution<std::size_t> pick(0, kNameCharacters.size() - 1);
  std::wstring name = L"marram-";
  for (int i = 0; i < kNameLength; ++i) {
    name += kNameCharacters[pick(entropy)];
  }
  name += L".pcap";
  return name;
}

// Where Wireshark's installer registers the program for the shell.
std::optional<std::string> registeredWireshark() {
  if (auto path = RegisteredProgram(L"Wireshark.exe")) {
    return Narrow(*path);
  }
  return std::nullopt;
}

// The shell may hand the verb to extensions that are COM objects, so the
// calling thread is in an apartment for the call; a thread already in one
// (the window's) is left as it is.
class ComApartment {
 public:
  ComApartment()
      : initialized_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (initialized_) {
      ::CoUninitialize();
    }
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialized_;
};

// The shell's "open" verb for `path`. No dialog on failure: the failure is
// returned, for the caller to show as any other.
Status openWithAssociation(const std::string& path) {
  const ComApartment apartment;
  const std::wstring file = Widen(path);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    return Fail(Errorf("open {}: {}", path, Win32Reason(::GetLastError())));
  }
  return {};
}

}  // namespace

Result<TempCaptureFile> createTempCaptureFile() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) {
    return Fail(ec.message());
  }
  std::random_device entropy;
  for (int attempt = 1;; ++attempt) {
    const std::filesystem::path path = dir / randomName(entropy);
    int fd = -1;
    const errno_t err = ::_wsopen_s(&fd, path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (err == 0) {
      return TempCaptureFile{.Path = Narrow(path.native()), .Fd = fd};
    }
    if (err != EEXIST || attempt == kCreateAttempts) {
      return Fail(Errorf("create {}: {}", Narrow(path.native()), std::generic_category().message(err)));
    }
  }
}

Status closeCaptureFile(const TempCaptureFile& file) {
  if (::_close(file.Fd) != 0) {
    return Fail(Errorf("close {}: {}", file.Path, std::generic_category().message(errno)));
  }
  return {};
}

Status openWithWireshark(Launcher& launcher, const std::string& path) {
  if (auto wireshark = registeredWireshark(); wireshark && launcher.Start(*wireshark, {path}, launcher.Environment())) {
    return {};
  }
  return openWithAssociation(path);
}

}  // namespace marram::desktop
