/*
 * Writes a radio record as one JSON object, member by member, through the caller's writer. It
 * takes no lock and reads only the record passed in, so a copy from Tracker::List can be written
 * while the table changes.
 */
#include "radios/radio.h"

namespace marram::radios {

void ToJson(JsonWriter& w, const Radio& r) {
  w.BeginObject();
  w.Key("radio_id").Int(r.RadioID);
  w.Key("port").String(r.Port);
  w.Key("band_mask").Uint(r.BandMask);
  w.Key("features").Uint(r.Features);
  w.Key("hw_id").Uint(r.HwID);
  w.Key("max_tx_dbm").Int(r.MaxTxDBm);
  w.Key("fw_major").Uint(r.FWMajor);
  w.Key("fw_minor").Uint(r.FWMinor);
  w.Key("has_caps").Bool(r.HasCaps);
  // Mode, band and channel go out signed, since -1 means that no status report has come yet.
  w.Key("mode").Int(r.Mode);
  w.Key("band").Int(r.Band);
  w.Key("channel").Int(r.Channel);
  w.Key("width").Int(r.Width);
  w.Key("hop_count").Int(r.HopCount);
  w.Key("hop_dwell_ms").Int(r.HopDwellMs);
  w.Key("frames").Int(r.Frames);
  w.Key("last_seen").Double(r.LastSeen);
  if (r.DroppedFrames != 0) {
    w.Key("dropped_frames").Int(r.DroppedFrames);
  }
  if (!r.Role.empty()) {
    w.Key("role").String(r.Role);
  }
  w.Key("uptime_s").Uint(r.UptimeS);
  w.Key("radio_captured").Uint(r.RadioCaptured);
  w.Key("radio_dropped_crc").Uint(r.RadioDroppedCRC);
  w.Key("radio_dropped_buf").Uint(r.RadioDroppedBuf);
  w.Key("last_report").Double(r.LastReport);
  w.Key("link").String(r.LinkUp ? "up" : "down");
  w.EndObject();
}

}  // namespace marram::radios
