#include "decode/frame_row.h"

namespace marram::decode {

FrameRow DescribeFrame(const Capture& capture, std::size_t mpduLen, const MACHeader* header) {
  FrameRow row{
      .TS = capture.TS,
      .RadioID = capture.RadioID,
      .Band = capture.Band,
      .Channel = capture.Channel,
      .Width = capture.Width,
      .RSSI = capture.RSSI,
      .Truncated = capture.Truncated,
      .MPDULen = static_cast<std::int64_t>(mpduLen),
  };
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

void ToJson(JsonWriter& w, const FrameRow& row) {
  w.BeginObject();
  w.Key("ts").Double(row.TS);
  w.Key("radio_id").Int(row.RadioID);
  w.Key("band").Int(row.Band);
  w.Key("channel").Int(row.Channel);
  w.Key("width").Int(row.Width);
  w.Key("rssi").Int(row.RSSI);
  w.Key("truncated").Bool(row.Truncated);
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
