#include "desktop/capture_export_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "desktop/capture_export.h"

namespace marram::desktop {

Result<TempCaptureFile> createTempCaptureFile() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) {
    return Fail(ec.message());
  }
  constexpr std::string_view kSuffix = ".pcap";
  std::string path = (dir / "marram-XXXXXX").string();
  path += kSuffix;
  const int fd = ::mkostemps(path.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC);
  if (fd < 0) {
    return Fail(Errorf("create {}: {}", path, std::generic_category().message(errno)));
  }
  return TempCaptureFile{.Path = path, .Fd = fd};
}

Status closeCaptureFile(const TempCaptureFile& file) {
  if (::close(file.Fd) != 0) {
    return Fail(Errorf("close {}: {}", file.Path, std::generic_category().message(errno)));
  }
  return {};
}

Status openWithWireshark(Launcher& launcher, const std::string& path) {
  if (launcher.Start("wireshark", {path}, launcher.Environment())) {
    return {};
  }
  return launcher.Run("xdg-open", {path});
}

}  // namespace marram::desktop
