/*
 * Encodes each frame once into a single byte stream and records its end offset and radio at the
 * same index, so replay needs no encoding.
 */
#include "dongle-emulator/mix_ring.h"

#include "proto/reports.h"

namespace marram::emulator {

MixRing::MixRing(const std::vector<proto::CapturedFrame>& frames) {
  ends_.reserve(frames.size());
  radios_.reserve(frames.size());
  for (const proto::CapturedFrame& frame : frames) {
    const Bytes report = proto::ReportMsg(frame);
    stream_.insert(stream_.end(), report.begin(), report.end());
    ends_.push_back(stream_.size());
    radios_.push_back(frame.RadioID);
  }
}

}  // namespace marram::emulator
