/*
 * Derives a radio's status from its capability report and the age of its last message, then writes
 * radios and the combined status as JSON. The status writer hands each list element to the writer
 * of its own type, which opens and closes its own object.
 */
#include "wids/health.h"

namespace marram::wids {

bool inScope(std::string_view role) {
  return role.empty() || role == "any" || role == "wids";
}

RadioHealth HealthOf(const radios::Radio& r, double now) {
  const char* status = "stale";
  // A missing capability report wins over the age, so such a radio is "unknown" however recently
  // it was heard. With a report, an age of exactly 10 s is still "ok" and 10.5 s is "stale".
  if (!r.HasCaps) {
    status = "unknown";
  } else if (now - r.LastSeen <= kHealthyWithinS) {
    status = "ok";
  }
  return RadioHealth{.RadioID = r.RadioID,
                     .Role = r.Role,
                     .InScope = inScope(r.Role),
                     .Status = status,
                     .LastSeen = r.LastSeen,
                     .DroppedFrames = r.DroppedFrames};
}

void ToJson(JsonWriter& w, const RadioHealth& h) {
  w.BeginObject();
  w.Key("radio_id").Int(h.RadioID);
  w.Key("role").String(h.Role);
  w.Key("in_scope").Bool(h.InScope);
  w.Key("status").String(h.Status);
  w.Key("last_seen").Double(h.LastSeen);
  if (h.DroppedFrames != 0) {
    w.Key("dropped_frames").Int(h.DroppedFrames);
  }
  w.EndObject();
}

void ToJson(JsonWriter& w, const Overview& s) {
  w.BeginObject();
  w.Key("monitoring").Bool(s.Monitoring);
  w.Key("radios").BeginArray();
  for (const RadioHealth& h : s.Radios) {
    ToJson(w, h);
  }
  w.EndArray();
  w.Key("alerts").BeginArray();
  for (const Alert& a : s.Alerts) {
    ToJson(w, a);
  }
  w.EndArray();
  w.EndObject();
}

}  // namespace marram::wids
