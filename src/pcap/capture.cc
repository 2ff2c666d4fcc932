#include "pcap/capture.h"

#include <cmath>

#include "pcap/pcap.h"

namespace marram::pcap {

Status WriteFrame(Writer& w, const store::Frame& frame) {
  const double whole = std::trunc(frame.TS);
  // Through 64-bit integers: a double out of the unsigned 32-bit range must
  // not reach a conversion to it (undefined behaviour); out-of-range times
  // wrap instead.
  const auto seconds = static_cast<std::uint32_t>(static_cast<std::int64_t>(whole));
  const auto micros = static_cast<std::uint32_t>(static_cast<std::int64_t>((frame.TS - whole) * 1'000'000));
  return WritePacket(w, seconds, micros, static_cast<std::uint8_t>(frame.Band),
                     static_cast<std::uint8_t>(frame.Channel), static_cast<std::int8_t>(frame.RSSI), frame.MPDU);
}

std::uint64_t CaptureSize(const store::FrameSnapshot& snapshot) {
  return kGlobalHeaderSize + static_cast<std::uint64_t>(snapshot.Frames()) * (kRecordHeaderSize + kRadiotapSize) +
         static_cast<std::uint64_t>(snapshot.MPDUBytes());
}

Status WriteCapture(Writer& w, store::FrameSnapshot& snapshot) {
  BufferedWriter out(w, kCaptureChunk);
  if (auto s = WriteGlobalHeader(out, kExportSnapLen); !s) {
    return s;
  }
  if (auto s = snapshot.Each([&out](const store::Frame& frame) { return WriteFrame(out, frame); }); !s) {
    return s;
  }
  return out.Flush();
}

}  // namespace marram::pcap
