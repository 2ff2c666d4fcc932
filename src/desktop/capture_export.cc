/*
 * Exports the stored frames to a temporary pcap file and opens a capture file in Wireshark, or in
 * the desktop's associated program as a fallback.
 */
#include "desktop/capture_export.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "pcap/capture.h"
#include "pcap/writer.h"

namespace marram::desktop {

Result<std::string> exportTempPcap(store::Reader& db) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) {
    return Fail(ec.message());
  }
  constexpr std::string_view kSuffix = ".pcap";
  std::string path = (dir / "marram-XXXXXX").string();
  path += kSuffix;
  // Replaces the six X characters inside path itself, so path names the real file afterwards. The
  // suffix length, 5, tells it to leave ".pcap" alone.
  const int fd = ::mkostemps(path.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC);
  if (fd < 0) {
    return Fail(Errorf("create {}: {}", path, std::generic_category().message(errno)));
  }
  pcap::FdWriter writer(fd);
  Result<std::unique_ptr<store::FrameSnapshot>> snapshot = db.SnapshotFrames();
  Status written = snapshot ? pcap::WriteCapture(writer, **snapshot) : Status(Fail(snapshot.error()));
  // The close comes first in the condition so that it runs even after a failed write, whose
  // earlier error is then kept.
  if (::close(fd) != 0 && written) {
    written = Fail(Errorf("close {}: {}", path, std::generic_category().message(errno)));
  }
  if (!written) {
    return Fail(written.error());
  }
  return path;
}

Status openWithWireshark(Launcher& launcher, const std::string& path) {
  if (launcher.Start("wireshark", {path}, launcher.Environment())) {
    return {};
  }
  return launcher.Run("xdg-open", {path});
}

}  // namespace marram::desktop
