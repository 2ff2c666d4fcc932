#pragma once

// An alert: every incident with the same reason and BSSID folded into one
// record with a count, which the operator can acknowledge or resolve.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_writer.h"

namespace marram::wids {

enum class State { Open, Acked, Resolved };

// "open", "acked" or "resolved".
std::string_view StateName(State s);

struct Alert {
  // alertID(Reason, BSSID).
  std::string ID;
  // Incident reason, such as "deauth_flood", or a device reason.
  std::string Reason;
  // May be empty.
  std::string BSSID;
  wids::State State = wids::State::Open;
  // Host times of the first and the latest incident.
  double FirstSeen = 0;
  double LastSeen = 0;
  // Incidents folded in.
  std::int64_t Count = 0;

  bool operator==(const Alert&) const = default;
};

// The reason, "|" and the BSSID text ("deauth_flood|aa:bb:cc:dd:ee:ff"; a
// lone bar after the reason when the BSSID is empty).
std::string alertID(std::string_view reason, std::string_view bssid);

void ToJson(JsonWriter& w, const Alert& a);

}  // namespace marram::wids
