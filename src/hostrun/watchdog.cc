/*
 * Polls the live reader's silence and closes it when the limit is passed; reopening is left to the
 * reconnect loop.
 */
#include <chrono>
#include <cstdint>
#include <memory>

#include "common/clock.h"
#include "common/log.h"
#include "common/signal.h"
#include "common/text_format.h"
#include "hostrun/supervision.h"

namespace marram::hostrun {
namespace {

// The first attempts are logged, then every fifth.
bool worthLogging(std::int64_t attempt) {
  // Logs attempts 1, 2, 3, 5, 10, 15 and so on.
  return attempt <= 3 || attempt % 5 == 0;
}

}  // namespace

void runWatchdog(const std::stop_token& stop, ReaderSlot& reader, const LastMessageTime& lastMsgUtc,
                 const std::function<bool()>& otaInProgress, const Timing& timing) {
  std::int64_t attempt = 0;
  for (;;) {
    // False means the stop was requested during the sleep.
    if (!SleepFor(timing.WatchdogEvery, stop)) {
      return;
    }
    const std::shared_ptr<serialio::Reader> live = reader.load();
    if (live == nullptr || otaInProgress()) {
      attempt = 0;
      continue;
    }
    const std::chrono::milliseconds silence(NowUnixMillis() - lastMsgUtc.load());
    // With the default 10000 ms limit, a silence of exactly 10000 ms still passes and 10001 ms
    // does not.
    if (silence <= timing.SilenceLimit) {
      attempt = 0;
      continue;
    }
    // Counts overdue checks in a row; a check with no reader, a running update or recent data
    // resets it.
    ++attempt;
    if (worthLogging(attempt)) {
      log::Printf("watchdog: no device data for {} — forcing reconnect (attempt {})",
                  FormatDuration(std::chrono::round<std::chrono::seconds>(silence)), attempt);
    }
    // The reconnect loop sees the reader end and reopens the link.
    live->Close();
  }
}

}  // namespace marram::hostrun
