#include "decode/frame_row.h"

namespace marram::decode {

FrameRow DescribeFrame(const Capture& capture, std::size_t mpduLen, const MACHeader* header) {
  FrameRow row{.Capture = capture, .MPDULen = static_cast<std::int64_t>(mpduLen)};
  if (header != nullptr) {
    row.Type = header->FC.TypeName();
    row.Subtype = header->FC.SubtypeName();
    row.Addr1 = header->Addr1.String();
    row.Addr2 = header->Addr2.String();
    if (header->HasAddr3) {
      row.Addr3 = header->Addr3.String();
    }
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
  const std::pair<const char*, const std::string*> optional[] = {{"type", &row.Type},
                                                                 {"subtype", &row.Subtype},
                                                                 {"addr1", &row.Addr1},
                                                                 {"addr2", &row.Addr2},
                                                                 {"addr3", &row.Addr3}};
  for (const auto& [key, value] : optional) {
    if (!value->empty()) {
      w.Key(key).String(*value);
    }
  }
  w.EndObject();
}

}  // namespace marram::decode
