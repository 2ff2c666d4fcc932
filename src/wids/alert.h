#pragma once

// An alert: every incident with the same reason and BSSID folded into one
// record with a count, which the operator can acknowledge or resolve. The
// low-confidence evil twins of one SSID fold into one alert of that SSID.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_writer.h"

namespace marram::wids {

enum class State { Open, Acked, Resolved };

// "open", "acked" or "resolved".
std::string_view StateName(State s);

struct Alert {
  // alertID(Reason, BSSID), or twinsAlertID(SSID) for the low-confidence
  // evil twins of one SSID.
  std::string ID;
  // Incident reason, such as "deauth_flood", or a device reason.
  std::string Reason;
  // May be empty. For the twins of one SSID, the latest twin's.
  std::string BSSID;
  wids::State State = wids::State::Open;
  // Host times of the first and the latest incident.
  double FirstSeen = 0;
  double LastSeen = 0;
  // Incidents folded in.
  std::int64_t Count = 0;
  // Evil twins only: the SSID and the latest twin's confidence ("low",
  // "medium" or "high"). Initialised, so that other alerts' initialisers
  // may leave them out.
  std::string SSID{};
  std::string Confidence{};

  bool operator==(const Alert&) const = default;
};

// The reason, "|" and the BSSID text ("deauth_flood|aa:bb:cc:dd:ee:ff"; a
// lone bar after the reason when the BSSID is empty).
std::string alertID(std::string_view reason, std::string_view bssid);

// "evil_twin|ssid:" and the SSID's bytes in lower-case hexadecimal (an SSID
// may hold any bytes, the id stays fit for a path segment).
std::string twinsAlertID(std::string_view ssid);

// "id", "reason", "bssid", then "ssid" and "confidence" when not empty,
// "state", "first_seen", "last_seen", "count".

void ToJson(JsonWriter& w, const Alert& a);

}  // namespace marram::wids
