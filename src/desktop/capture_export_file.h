#pragma once

// The platform's part of the capture export: the new temporary file.

#include <string>

#include "common/error.h"

namespace marram::desktop {

// A new file, open for writing through a C library file descriptor.
struct TempCaptureFile {
  std::string Path;
  int Fd = -1;
};

// Creates a file "marram-<random>.pcap" in the system's temporary directory:
// always a new one (never a file that was there), empty, open for writing
// only, in binary mode, and not inherited by programs started later. Fails
// with the path and the reason.
Result<TempCaptureFile> createTempCaptureFile();

// Closes the file's descriptor; the failure names the file.
Status closeCaptureFile(const TempCaptureFile& file);

}  // namespace marram::desktop
