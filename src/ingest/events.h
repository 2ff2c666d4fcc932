#pragma once

// The records the ingest pipeline publishes, with their JSON forms.
//
//   "frame"     FrameEvent          one stored frame with its header labels
//   "raw_frame" RawFrameEvent       the same frame with its bytes (raw stream)
//   "ap"        APEvent             the stored access point, decorated
//   "client"    store::Client       the stored client station
//   "incident"  store::Incident     an incident as recorded, id 0
//   "radio"     radios::Radio       the radio's live record
//   "ota"       proto::OtaStatus    a firmware-update progress report
//
// Including this header makes every one of them writable as Record<T>.

#include "common/bytes.h"
#include "common/json_writer.h"
#include "decode/frame_row.h"
#include "proto/messages.h"
#include "radios/radio.h"
#include "store/ap_row.h"
#include "store/json.h"
#include "store/records.h"

namespace marram::ingest {

using FrameEvent = decode::FrameRow;
using APEvent = store::APRow;

// One captured frame for the raw stream: where and how it was captured (TS,
// RadioID, Band, Channel, Width, RSSI, Truncated) and its bytes. MPDU views
// the captured bytes: like every published record it is valid only during the
// publishing call.
struct RawFrameEvent : decode::Capture {
  ByteView MPDU;
};

// "ts", "radio_id", "band", "channel", "width", "rssi", "truncated", "mpdu"
// (padded standard base64).
void ToJson(JsonWriter& w, const RawFrameEvent& event);

}  // namespace marram::ingest

namespace marram::proto {

// "target", "state", "received", "total", "err", all numbers. Declared beside
// the events so that Record<OtaStatus> finds it by argument-dependent lookup.
void ToJson(JsonWriter& w, const OtaStatus& status);

}  // namespace marram::proto
