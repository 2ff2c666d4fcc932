#pragma once

// A captured frame as the live frame list shows it: where and how it was
// captured plus the labels and addresses of its MAC header. The pushed
// "frame" event and the frame listing of the API carry this record.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/json_writer.h"
#include "decode/frame.h"

namespace marram::decode {

// Where and how a frame was captured.
struct Capture {
  double TS = 0;
  std::int64_t RadioID = 0;
  std::int64_t Band = 0;
  std::int64_t Channel = 0;
  std::int64_t Width = 0;
  std::int64_t RSSI = 0;
  bool Truncated = false;
};

struct FrameRow {
  decode::Capture Capture;
  std::int64_t MPDULen = 0;
  // Empty when the MAC header does not parse; Addr3 also when the frame has
  // no third address.
  std::string Type;
  std::string Subtype;
  std::string Addr1;
  std::string Addr2;
  std::string Addr3;
};

// The row of a frame of `mpduLen` bytes whose MAC header is `header`
// (nullptr when it did not parse).
FrameRow DescribeFrame(const Capture& capture, std::size_t mpduLen, const MACHeader* header);

// Writes the capture's members "ts", "radio_id", "band", "channel", "width",
// "rssi", "truncated" into the object being written.
void WriteCaptureMembers(JsonWriter& w, const Capture& capture);

// JSON keys "ts", "radio_id", "band", "channel", "width", "rssi", "truncated",
// "mpdu_len", then "type", "subtype", "addr1", "addr2", "addr3" when not empty.
void ToJson(JsonWriter& w, const FrameRow& row);

}  // namespace marram::decode
