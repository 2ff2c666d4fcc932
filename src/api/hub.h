#pragma once

// A push hub: fans every published event out to the subscriber queues of
// the WebSocket connections streaming it. Each event is encoded once, as the
// envelope {"v":1,"type":...,"data":...}, packed with the envelopes around
// it (api/envelope_blocks.h), and the same bytes are offered to every queue
// without waiting: a queue that is full (kQueueCapacity messages
// behind) does not get the event, and that subscriber never sees it. The
// queue is deep enough for a writer thread that the system schedules late
// under load (tens of milliseconds of events at capture rates of tens of
// thousands of frames per second), so that only a client that really falls
// behind loses events.
//
// Thread-safe. Publishing never blocks on a subscriber; the hub's lock is
// held only while offering.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/envelope_blocks.h"
#include "common/bounded_queue.h"
#include "common/publisher.h"

namespace marram::api {

class Hub final : public Publisher {
 public:
  static constexpr std::size_t kQueueCapacity = 4096;
  // How long a subscriber's writer lets events gather after writing a batch
  // rather than waking for each one. Under load the queue fills meanwhile
  // without a wake-up per event and leaves in one write; after a quiet spell
  // the next event goes out at once. Short beside the dashboard's redraw
  // interval; at 100,000 events per second the queue holds eight times as
  // long, room for a writer that the system schedules late.
  static constexpr std::chrono::milliseconds kGatherInterval{5};

  // One encoded envelope, shared by every queue it was offered to.
  using Message = Envelope;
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
  EnvelopeBlocks blocks_;
};

// The envelope of one event as compact JSON.
std::string EncodeEnvelope(std::string_view type, const EventData& data);

}  // namespace marram::api
