#pragma once

// A push hub: fans every published event out to the subscriber queues of
// the WebSocket connections streaming it. Each event is encoded once, as the
// envelope {"v":1,"type":...,"data":...}, and the same bytes are offered to
// every queue without waiting: a queue that is full (kQueueCapacity messages
// behind) does not get the event, and that subscriber never sees it.
//
// Thread-safe. Publishing never blocks on a subscriber; the hub's lock is
// held only while offering.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/bounded_queue.h"
#include "common/publisher.h"

namespace marram::api {

class Hub final : public Publisher {
 public:
  static constexpr std::size_t kQueueCapacity = 64;

  // One encoded envelope, shared by every queue it was offered to.
  using Message = std::shared_ptr<const std::string>;
  using Queue = BoundedQueue<Message>;

  void Publish(std::string_view type, const EventData& data) override;

  // A new subscriber queue, already receiving. (`register` is a C++ keyword.)
  std::shared_ptr<Queue> registerQueue();
  // Stops offering to `queue`.
  void unregister(const std::shared_ptr<Queue>& queue);

  // The number of subscriber queues.
  std::size_t Subscribers() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Queue>> clients_;
};

// The envelope of one event as compact JSON.
std::string EncodeEnvelope(std::string_view type, const EventData& data);

}  // namespace marram::api
