/*
 * Writes a raw captured frame and a firmware-update report as JSON objects; the frame's bytes go
 * out as base64 after the capture members that decode::WriteCaptureMembers supplies.
 */
#include "ingest/events.h"

namespace marram::ingest {

void ToJson(JsonWriter& w, const RawFrameEvent& event) {
  w.BeginObject();
  decode::WriteCaptureMembers(w, event);
  w.Key("mpdu").Base64(event.MPDU);
  w.EndObject();
}

}  // namespace marram::ingest

namespace marram::proto {

void ToJson(JsonWriter& w, const OtaStatus& status) {
  w.BeginObject();
  w.Key("target").Uint(status.Target);
  w.Key("state").Uint(status.State);
  w.Key("received").Uint(status.Received);
  w.Key("total").Uint(status.Total);
  w.Key("err").Uint(status.Err);
  w.EndObject();
}

}  // namespace marram::proto
