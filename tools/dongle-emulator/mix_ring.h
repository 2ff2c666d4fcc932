#pragma once

// MixRing: frames encoded ahead of time as captured-frame reports, back to
// back, so that sending them again and again costs no more than the write.
// Immutable once made; safe to read from any number of threads.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "proto/messages.h"

namespace marram::emulator {

class MixRing {
 public:
  // REQUIRES: every MPDU fits one report (proto::kMaxMpduSize).
  explicit MixRing(const std::vector<proto::CapturedFrame>& frames);

  std::size_t Size() const { return ends_.size(); }
  // Where report i lies in Stream(): [Begin(i), End(i)).
  std::size_t Begin(std::size_t i) const { return i == 0 ? 0 : ends_[i - 1]; }
  std::size_t End(std::size_t i) const { return ends_[i]; }
  // The radio that captured frame i.
  std::uint8_t Radio(std::size_t i) const { return radios_[i]; }
  // Every report, in order.
  ByteView Stream() const { return stream_; }

 private:
  Bytes stream_;
  std::vector<std::size_t> ends_;
  std::vector<std::uint8_t> radios_;
};

}  // namespace marram::emulator
