/*
 * Passes commands and events on to the engine parts that the adapters wrap.
 */
#include "hostrun/adapters.h"

#include <memory>

#include "ingest/events.h"

namespace marram::hostrun {

void LiveSender::Send(ByteView frame) {
  // The local shared_ptr keeps the reader alive through Send, even if the slot is changed
  // meanwhile.
  if (const std::shared_ptr<serialio::Reader> reader = ptr_.load()) {
    reader->Send(frame);
  }
}

void RawFrameAdapter::PublishRaw(const ingest::RawFrameEvent& event) {
  hub_.Publish("raw_frame", Record<ingest::RawFrameEvent>(event));
}

void IncidentFanout::Publish(std::string_view type, const EventData& data) {
  hub_.Publish(type, data);
  if (!onIncident_ || type != "incident") {
    return;
  }
  if (const store::Incident* incident = RecordOf<store::Incident>(data)) {
    onIncident_(*incident);
  }
}

}  // namespace marram::hostrun
