#pragma once

// The firmware-update state of the host: the progress each radio reports,
// and the one transfer that may run at a time, on a thread of its own. The
// engine owns it; the API starts transfers, the ingest pipeline feeds the
// progress, the link watchdog asks whether a transfer runs.
//
// Thread-safe.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "api/command_sender.h"
#include "api/ota.h"
#include "api/ota_progress.h"
#include "common/bytes.h"
#include "radios/tracker.h"

namespace marram::api {

class FirmwareUpdates {
 public:
  explicit FirmwareUpdates(OtaPacing pacing = {}) : pacing_(pacing) {}
  // Stops a transfer still running (the target is told to abort, capture is
  // resumed) and waits for it to end.
  ~FirmwareUpdates();
  FirmwareUpdates(const FirmwareUpdates&) = delete;
  FirmwareUpdates& operator=(const FirmwareUpdates&) = delete;

  api::OtaProgress& Progress() { return progress_; }
  // Whether a transfer runs, or is being prepared by the caller that
  // claimed it.
  bool InProgress() const { return busy_.load(); }

  // Claims the right to start the next transfer; false when a transfer runs
  // or is claimed. A claim ends with Start or Unclaim.
  bool Claim();
  void Unclaim();

  // Transfers `image` (CRC-32 `crc`) to each target in turn, through
  // `sender`, pausing and resuming capture on the radios of `radios`; the
  // claim ends when the last target is done. Returns at once. REQUIRES: a
  // claim; `sender` and `radios` outlive the transfer.
  void Start(CommandSender& sender, const radios::Tracker& radios, std::vector<int> targets, Bytes image,
             std::uint32_t crc);

 private:
  const OtaPacing pacing_;
  api::OtaProgress progress_;
  std::atomic<bool> busy_ = false;
  // Written only by the holder of the claim. Last, so that it ends before
  // the state it uses goes.
  std::jthread transfer_;
};

}  // namespace marram::api
