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

// Starts Wireshark on `path` without waiting: on Linux "wireshark" from the
// executable search path, on Windows the Wireshark.exe registered under the
// "App Paths" key (the current user's, else the machine's). When it cannot be
// started, opens `path` with the program that the desktop associates with it
// (xdg-open; on Windows the shell's association of ".pcap") and returns that
// failure.
Status openWithWireshark(Launcher& launcher, const std::string& path);

}  // namespace marram::desktop
