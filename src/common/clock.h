#pragma once

// Host time: what the host clock reads when the host handles a message or a
// request.

#include <cstdint>

namespace marram {

// Unix time in seconds, with the fraction.
double NowUnix();

std::int64_t NowUnixMillis();

std::int64_t NowUnixMicros();

}  // namespace marram
