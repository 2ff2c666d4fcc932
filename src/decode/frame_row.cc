/*
 * Combines capture data with the labels and addresses of a MAC header into a row, and writes that
 * row as one flat JSON object. Without a parsed header the decoded part stays empty, and the
 * object ends after the frame length.
 */
#include "decode/frame_row.h"

namespace marram::decode {

FrameRow DescribeFrame(const Capture& capture, std::size_t mpduLen, const MACHeader* header) {
  FrameRow row{.Capture = capture, .MPDULen = static_cast<std::int64_t>(mpduLen), .Decoded = std::nullopt};
  if (header != nullptr) {
    // The labels view static text and the addresses are held in place, so the row does not depend
    // on the header afterwards.
    row.Decoded = FrameRow::Header{.Type = header->FC.TypeName(),
                                   .Subtype = header->FC.SubtypeName(),
                                   .Addr1 = header->Addr1.Text(),
                                   .Addr2 = header->Addr2.Text(),
                                   .Addr3 = header->HasAddr3 ? std::optional(header->Addr3.Text()) : std::nullopt};
  }
  return row;
}

void WriteCaptureMembers(JsonWriter& w, const Capture& capture) {
  w.Key("ts").Double(capture.TS);
  w.Key("radio_id").Int(capture.RadioID);
  w.Key("band").Int(capture.Band);
  w.Key("channel").Int(capture.Channel);
  w.Key("width").Int(capture.Width);
  w.Key("rssi").Int(capture.RSSI);
  w.Key("truncated").Bool(capture.Truncated);
}

void ToJson(JsonWriter& w, const FrameRow& row) {
  w.BeginObject();
  WriteCaptureMembers(w, row.Capture);
  w.Key("mpdu_len").Int(row.MPDULen);
  if (const auto& header = row.Decoded) {
    for (const auto& [key, label] : {std::pair{"type", header->Type}, std::pair{"subtype", header->Subtype}}) {
      if (!label.empty()) {
        w.Key(key).String(label);
      }
    }
    w.Key("addr1").String(header->Addr1.View());
    // Written for every decoded frame: an ACK or CTS carries no second address, so its value here
    // is all zeros.
    w.Key("addr2").String(header->Addr2.View());
    if (header->Addr3) {
      w.Key("addr3").String(header->Addr3->View());
    }
  }
  w.EndObject();
}

}  // namespace marram::decode
