#pragma once

// Where the ingest pipeline's output goes besides the database. Each sink is
// optional: the pipeline skips one it was not given. Push events of the main
// stream go to a marram::Publisher (common/publisher.h).
//
// Sinks are called from the pipeline's one dispatch thread and must not
// block; the records they receive are valid only during the call.

#include <cstdint>

#include "ingest/events.h"
#include "store/records.h"

namespace marram::ingest {

// The raw frame stream: every stored frame with its bytes.
class RawPublisher {
 public:
  virtual ~RawPublisher() = default;
  virtual void PublishRaw(const RawFrameEvent& event) = 0;
};

// Firmware-update progress as the radio being updated reports it.
class OtaSink {
 public:
  virtual ~OtaSink() = default;
  virtual void Update(int target, std::uint32_t received, std::uint8_t state) = 0;
};

// The alert engine's view of every recorded incident.
class WidsSink {
 public:
  virtual ~WidsSink() = default;
  virtual void Observe(const store::Incident& incident) = 0;
};

}  // namespace marram::ingest
