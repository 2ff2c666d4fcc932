#include "desktop/capture_export.h"

#include <memory>
#include <utility>

#include "desktop/capture_export_file.h"
#include "pcap/capture.h"
#include "pcap/writer.h"

namespace marram::desktop {

Result<std::string> exportTempPcap(store::Reader& db) {
  auto file = createTempCaptureFile();
  if (!file) {
    return Fail(file.error());
  }
  pcap::FdWriter writer(file->Fd);
  Result<std::unique_ptr<store::FrameSnapshot>> snapshot = db.SnapshotFrames();
  Status written = snapshot ? pcap::WriteCapture(writer, **snapshot) : Status(Fail(snapshot.error()));
  if (Status closed = closeCaptureFile(*file); !closed && written) {
    written = std::move(closed);
  }
  if (!written) {
    return Fail(written.error());
  }
  return file->Path;
}

}  // namespace marram::desktop
