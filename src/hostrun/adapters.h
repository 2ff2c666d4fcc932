#pragma once

// The small adapters that connect the engine's parts: command senders for
// the API and the radio configuration, and the ingest pipeline's outputs
// onto the push hubs, the desktop notification, the firmware-update
// progress and the alert engine. Each is thread-safe as far as what it
// wraps is.

#include <functional>
#include <string_view>
#include <utility>

#include "api/command_sender.h"
#include "api/hub.h"
#include "api/ota_progress.h"
#include "common/publisher.h"
#include "demo/source.h"
#include "hostrun/link.h"
#include "ingest/sinks.h"
#include "store/records.h"
#include "wids/engine.h"

namespace marram::hostrun {

// Commands to whatever serial reader is live, to all of its ports; dropped
// without notice while there is none.
class LiveSender final : public api::CommandSender {
 public:
  explicit LiveSender(ReaderSlot& ptr) : ptr_(ptr) {}
  void Send(ByteView frame) override;

 private:
  ReaderSlot& ptr_;
};

// Commands to the simulated device.
class DemoSender final : public api::CommandSender {
 public:
  explicit DemoSender(demo::Source& source) : source_(source) {}
  void Send(ByteView frame) override { source_.Send(frame); }

 private:
  demo::Source& source_;
};

// The raw frame stream: each event as "raw_frame" on the raw-frame hub.
class RawFrameAdapter final : public ingest::RawPublisher {
 public:
  explicit RawFrameAdapter(api::Hub& hub) : hub_(hub) {}
  void PublishRaw(const ingest::RawFrameEvent& event) override;

 private:
  api::Hub& hub_;
};

// Every event onto the push hub; an "incident" carrying a store::Incident
// is also handed to `onIncident` (the desktop notification) when one is set.
class IncidentFanout final : public Publisher {
 public:
  using IncidentCallback = std::function<void(const store::Incident&)>;

  IncidentFanout(api::Hub& hub, IncidentCallback onIncident) : hub_(hub), onIncident_(std::move(onIncident)) {}
  void Publish(std::string_view type, const EventData& data) override;

 private:
  api::Hub& hub_;
  const IncidentCallback onIncident_;
};

// Firmware-update progress reports into the API's progress tracker.
class OtaProgressSink final : public ingest::OtaSink {
 public:
  explicit OtaProgressSink(api::OtaProgress& progress) : progress_(progress) {}
  void Update(int target, std::uint32_t received, std::uint8_t state) override {
    progress_.Update(target, received, state);
  }

 private:
  api::OtaProgress& progress_;
};

// Recorded incidents into the alert engine.
class AlertSink final : public ingest::WidsSink {
 public:
  explicit AlertSink(wids::Engine& engine) : engine_(engine) {}
  void Observe(const store::Incident& incident) override { engine_.Observe(incident); }

 private:
  wids::Engine& engine_;
};

}  // namespace marram::hostrun
