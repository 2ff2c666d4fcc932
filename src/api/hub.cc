#include "api/hub.h"

#include <algorithm>

namespace marram::api {

std::string EncodeEnvelope(std::string_view type, const EventData& data) {
  // Room for a typical event at once, rather than growing the text step by
  // step for every event published.
  constexpr std::size_t kTypicalEvent = 512;
  JsonWriter w(kTypicalEvent);
  w.BeginObject().Key("v").Int(1).Key("type").String(type).Key("data");
  data.WriteJson(w);
  w.EndObject();
  return w.Take();
}

void Hub::Publish(std::string_view type, const EventData& data) {
  // With no dashboard open there is nobody to encode for (a subscriber that
  // registers meanwhile starts with the next event).
  if (Subscribers() == 0) {
    return;
  }
  const std::string text = EncodeEnvelope(type, data);
  std::lock_guard lock(mu_);
  const Message message = blocks_.Copy(text);
  for (const auto& queue : clients_) {
    queue->TryPush(message);
  }
}

std::shared_ptr<Hub::Queue> Hub::registerQueue() {
  auto queue = std::make_shared<Queue>(kQueueCapacity);
  std::lock_guard lock(mu_);
  clients_.push_back(queue);
  return queue;
}

void Hub::unregister(const std::shared_ptr<Queue>& queue) {
  std::lock_guard lock(mu_);
  std::erase(clients_, queue);
}

std::size_t Hub::Subscribers() const {
  std::lock_guard lock(mu_);
  return clients_.size();
}

}  // namespace marram::api
