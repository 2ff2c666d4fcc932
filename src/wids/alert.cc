/*
 * Builds the ids under which incidents fold together, and writes an alert as a JSON object with
 * its optional fields left out when empty.
 */
#include "wids/alert.h"

namespace marram::wids {

std::string_view StateName(State s) {
  switch (s) {
    case State::Open:
      return "open";
    case State::Acked:
      return "acked";
    case State::Resolved:
      return "resolved";
  }
  // Reached only when the value is none of the enumerators, as a cast could make it.
  return "open";
}

std::string alertID(std::string_view reason, std::string_view bssid) {
  std::string id;
  id.reserve(reason.size() + 1 + bssid.size());
  id.append(reason).append("|").append(bssid);
  return id;
}

std::string twinsAlertID(std::string_view ssid) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string key = "ssid:";
  for (const char c : ssid) {
    // Plain char may be signed, and a byte such as 0xe9 would then shift to a negative index. As
    // unsigned it splits into 14 and 9, giving "e9".
    const auto byte = static_cast<unsigned char>(c);
    key.push_back(kDigits[byte >> 4]);
    key.push_back(kDigits[byte & 0x0f]);
  }
  return alertID("evil_twin", key);
}

void ToJson(JsonWriter& w, const Alert& a) {
  w.BeginObject();
  w.Key("id").String(a.ID);
  w.Key("reason").String(a.Reason);
  w.Key("bssid").String(a.BSSID);
  if (!a.SSID.empty()) {
    w.Key("ssid").String(a.SSID);
  }
  if (!a.Confidence.empty()) {
    w.Key("confidence").String(a.Confidence);
  }
  w.Key("state").String(StateName(a.State));
  w.Key("first_seen").Double(a.FirstSeen);
  w.Key("last_seen").Double(a.LastSeen);
  w.Key("count").Int(a.Count);
  w.EndObject();
}

}  // namespace marram::wids
