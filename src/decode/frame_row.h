#pragma once

// A captured frame as the live frame list shows it: where and how it was
// captured plus the labels and addresses of its MAC header. The pushed
// "frame" event and the frame listing of the API carry this record.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/hex.h"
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
  // The labels and addresses of a MAC header that parsed.
  struct Header {
    std::string_view Type;
    std::string_view Subtype;
    MacText Addr1;
    MacText Addr2;
    std::optional<MacText> Addr3;  // when the frame has a third address
  };

  decode::Capture Capture;
  std::int64_t MPDULen = 0;
  std::optional<Header> Decoded;  // nothing when the MAC header does not parse
};

// The row of a frame of `mpduLen` bytes whose MAC header is `header`
// (nullptr when it did not parse).
FrameRow DescribeFrame(const Capture& capture, std::size_t mpduLen, const MACHeader* header);

// Writes the capture's members "ts", "radio_id", "band", "channel", "width",
// "rssi", "truncated" into the object being written.
void WriteCaptureMembers(JsonWriter& w, const Capture& capture);

// JSON keys "ts", "radio_id", "band", "channel", "width", "rssi", "truncated",
// "mpdu_len", then, when the header parsed, "type", "subtype" (when not
// empty), "addr1", "addr2" and "addr3" (when the frame has one).
void ToJson(JsonWriter& w, const FrameRow& row);

}  // namespace marram::decode
