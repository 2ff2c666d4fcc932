#pragma once

// The health view of the radios meant to be watching for attacks, and the
// status that combines it with the alert list.

#include <string>
#include <string_view>
#include <vector>

#include "common/json_writer.h"
#include "radios/radio.h"
#include "wids/alert.h"

namespace marram::wids {

// A radio is healthy when it was heard from at most this long ago.
inline constexpr double kHealthyWithinS = 10.0;

struct RadioHealth {
  int RadioID = 0;
  // Empty when no role is set.
  std::string Role;
  // Whether the role lets the radio watch for attacks.
  bool InScope = false;
  // "ok", "stale" or "unknown" (no capability report yet).
  std::string Status;
  double LastSeen = 0;
  // Captured frames the host dropped because it could not keep up.
  std::int64_t DroppedFrames = 0;

  bool operator==(const RadioHealth&) const = default;
};

struct Overview {
  // At least one in-scope radio is "ok".
  bool Monitoring = false;
  std::vector<RadioHealth> Radios;
  std::vector<Alert> Alerts;
};

// True for the roles that watch for attacks: none set, "any" and "wids".
bool inScope(std::string_view role);

// The health of one radio record at host time `now`.
RadioHealth HealthOf(const radios::Radio& r, double now);

// "role" is always present, "dropped_frames" only when not 0; both lists of
// Overview are always present.
void ToJson(JsonWriter& w, const RadioHealth& h);
void ToJson(JsonWriter& w, const Overview& s);

}  // namespace marram::wids
