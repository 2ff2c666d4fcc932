#pragma once

// Publishing events to subscribers (the push hubs). An event is a type name
// ("frame", "ap", "incident", ...) and a record that writes itself as JSON, so
// a hub can encode it once for all its subscribers, and a publisher in between
// can still look at the record it carries (see RecordOf).

#include <string_view>

#include "common/json_writer.h"

namespace marram {

// An event's record, written as one JSON value.
class EventData {
 public:
  virtual ~EventData() = default;
  virtual void WriteJson(JsonWriter& w) const = 0;
};

// An EventData over a record of type T, written by the ToJson(JsonWriter&,
// const T&) overload found for T. It refers to the record; it does not copy it.
template <typename T>
class Record final : public EventData {
 public:
  explicit Record(const T& record) : record_(record) {}
  void WriteJson(JsonWriter& w) const override { ToJson(w, record_); }
  const T& Get() const { return record_; }

 private:
  const T& record_;
};

// The record of type T that `data` carries, or nullptr when it carries another.
template <typename T>
const T* RecordOf(const EventData& data) {
  const auto* typed = dynamic_cast<const Record<T>*>(&data);
  return typed == nullptr ? nullptr : &typed->Get();
}

// Receives events. Publish must not block: implementations drop rather than
// wait. `data` is valid only during the call.
class Publisher {
 public:
  virtual ~Publisher() = default;
  virtual void Publish(std::string_view type, const EventData& data) = 0;
};

}  // namespace marram
