#pragma once

// Every sink of the pipeline in one recorder, so that a test sees the events
// of all of them in the order they happened: published events under their
// type, raw frames as "raw_frame", firmware-progress updates as "ota_update"
// ("<target> <received> <state>") and the alert engine's incidents as "wids".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/json_writer.h"
#include "common/publisher.h"
#include "ingest/events.h"
#include "ingest/pipeline.h"
#include "ingest/sinks.h"

namespace marram::ingest::testing {

class RecordingSinks final : public Publisher, public RawPublisher, public OtaSink, public WidsSink {
 public:
  struct Event {
    std::string Type;
    std::string Data;
  };

  void Publish(std::string_view type, const EventData& data) override {
    JsonWriter w;
    data.WriteJson(w);
    events_.push_back({std::string(type), w.Take()});
  }

  void PublishRaw(const RawFrameEvent& event) override { record("raw_frame", event); }

  void Update(int target, std::uint32_t received, std::uint8_t state) override {
    events_.push_back({"ota_update", fmt::format("{} {} {}", target, received, state)});
  }

  void Observe(const store::Incident& incident) override { record("wids", incident); }

  Pipeline::Sinks All() { return {.Pub = this, .Ota = this, .RawPub = this, .Wids = this}; }

  std::vector<std::string> Types() const {
    std::vector<std::string> types;
    types.reserve(events_.size());
    for (const Event& event : events_) {
      types.push_back(event.Type);
    }
    return types;
  }

  // The data of every event of `type`, in order.
  std::vector<std::string> DataOf(std::string_view type) const {
    std::vector<std::string> data;
    for (const Event& event : events_) {
      if (event.Type == type) {
        data.push_back(event.Data);
      }
    }
    return data;
  }

  void Clear() { events_.clear(); }

 private:
  template <typename T>
  void record(std::string_view type, const T& value) {
    JsonWriter w;
    ToJson(w, value);
    events_.push_back({std::string(type), w.Take()});
  }

  std::vector<Event> events_;
};

}  // namespace marram::ingest::testing
