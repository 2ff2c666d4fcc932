/*
 * Limits failure lines by the time since the last one written, whatever the message says.
 */
#include "api/throttled_log.h"

#include <utility>

#include "common/log.h"

namespace marram::api {

ThrottledLog::ThrottledLog(std::string prefix, Clock::duration interval)
    : prefix_(std::move(prefix)), interval_(interval) {}

void ThrottledLog::Report(std::string_view message, Clock::time_point now) {
  if (lastLine_ && now - *lastLine_ < interval_) {
    // lastLine_ stays put here, so steady failures still produce a line once the interval has
    // passed.
    ++heldBack_;
    return;
  }
  if (heldBack_ > 0) {
    log::Printf("{}{} ({} more not logged)", prefix_, message, heldBack_);
  } else {
    log::Printf("{}{}", prefix_, message);
  }
  lastLine_ = now;
  heldBack_ = 0;
}

}  // namespace marram::api
