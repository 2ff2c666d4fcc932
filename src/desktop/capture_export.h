#pragma once

// Handing the stored capture to Wireshark.

#include <string>

#include "common/error.h"
#include "desktop/launcher.h"
#include "store/reader.h"

namespace marram::desktop {

// Writes the whole stored capture into a new file "marram-<random>.pcap" in
// the system's temporary directory and returns its full path. The file is
// closed on every path; after a failure the partly written file stays.
// Exported files are never removed by the program.
Result<std::string> exportTempPcap(store::Reader& db);

// Starts "wireshark" from the executable search path on `path` without
// waiting; when it cannot be started, opens `path` with the program that
// the desktop associates with it (xdg-open) and returns that run's failure.
Status openWithWireshark(Launcher& launcher, const std::string& path);

}  // namespace marram::desktop
