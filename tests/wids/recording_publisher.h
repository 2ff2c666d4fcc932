#pragma once

// A publisher that keeps what it was given, for tests of the alert engine:
// each event's type, its record's JSON, and the Alert it carried if any.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_writer.h"
#include "common/publisher.h"
#include "wids/alert.h"

namespace marram::wids {

class RecordingPublisher : public Publisher {
 public:
  struct Event {
    std::string Type;
    std::string Payload;
    std::optional<Alert> Carried;
  };

  void Publish(std::string_view eventType, const EventData& data) override {
    JsonWriter w;
    data.WriteJson(w);
    std::optional<Alert> carried;
    if (const Alert* a = RecordOf<Alert>(data)) {
      carried = *a;
    }
    std::lock_guard lock(mu_);
    events_.push_back({std::string(eventType), w.Take(), std::move(carried)});
  }

  std::vector<Event> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

}  // namespace marram::wids
