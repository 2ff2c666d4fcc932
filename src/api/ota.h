#pragma once

// The firmware transfer to one radio. The image goes in 512-byte chunks
// with the firmware-update commands; capture is paused on the radios that
// were capturing and resumed on every way out. The primary (radio 0) is
// streamed at a fixed pace; a satellite (1 to 3), reached through a relay
// that may lose frames, must confirm the begin, every chunk and the end
// through its progress reports, and each step is resent when it does not.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string_view>
#include <vector>

#include "api/command_sender.h"
#include "api/ota_progress.h"
#include "common/bytes.h"
#include "common/error.h"
#include "radios/tracker.h"

namespace marram::api {

inline constexpr std::size_t kOtaChunkSize = 512;
inline constexpr std::size_t kMaxFirmwareImage = 2'097'152;

// How the transfer paces itself; the defaults are what the radios expect.
// Tests shorten them.
struct OtaPacing {
  // Primary: pause after the begin command, and after each chunk.
  std::chrono::milliseconds PrimaryLeadIn{400};
  std::chrono::milliseconds PrimaryChunkGap{8};
  // Satellite: how often the progress is looked at while waiting for a
  // report, how long one wait for the begin or the end confirmation lasts,
  // and how long one wait for a chunk's confirmation.
  std::chrono::milliseconds Poll{10};
  std::chrono::milliseconds ConfirmWait{2000};
  std::chrono::milliseconds ChunkWait{5000};
};

// Satellite retries: waits for the begin confirmation, sends of one chunk,
// waits for the end confirmation.
inline constexpr int kBeginWaits = 4;
inline constexpr int kChunkSends = 8;
inline constexpr int kEndWaits = 5;

// The target radios named by the "target" query: empty is [0], "satellites"
// is [1, 2, 3], else comma-separated ids 0 to 3 (blanks around each allowed;
// order and repetitions kept).
Result<std::vector<int>> parseOtaTargets(std::string_view text);

// What a transfer works with.
struct OtaLink {
  CommandSender& Sender;
  const radios::Tracker& Radios;  // which radios are capturing
  const OtaProgress& Progress;    // the target's reports
  OtaPacing Pacing;
};

// Transfers `image`, whose CRC-32 is `crc`, to radio `target` (0 to 3), and
// returns when it is done or given up (the outcome is logged). A stop
// request ends the transfer early: the target is told to abort, and capture
// is resumed.
void runOtaTransfer(const OtaLink& link, std::uint8_t target, ByteView image, std::uint32_t crc,
                    const std::stop_token& stop);

}  // namespace marram::api
