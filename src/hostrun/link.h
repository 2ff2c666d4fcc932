#pragma once

// The pieces of the device link that the engine's threads share: the
// dispatch inbox, the slot of the live serial reader and the time of the
// last device message.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/bounded_queue.h"
#include "common/bytes.h"
#include "hostrun/dispatch_inbox.h"
#include "serialio/reader.h"
#include "serialio/tagged.h"

namespace marram::hostrun {

// A source's own queue of device messages (a serial reader's, the simulated
// device's).
using MessageQueue = BoundedQueue<serialio::Tagged>;
// Device messages waiting in the dispatch inbox.
inline constexpr std::size_t kDispatchQueueCapacity = 10000;
// A serial reader's own queue (a full one drops the newest message).
inline constexpr std::size_t kReaderQueueCapacity = 10000;
// The simulated device's own queue (the device waits for room).
inline constexpr std::size_t kDemoQueueCapacity = 1000;
// How long the forwarder lets messages gather in a source's queue after
// moving a batch, rather than being woken by every message and waking the
// dispatch loop in turn. The dispatch loop then takes them in groups large
// enough that its own wake-ups weigh little: at 20,000 frames/s, 10 ms
// rather than 2 ms takes a fifth less of the host's time (bench/e2e). At
// 300,000 messages per second that is 3,000 of them, well below either
// queue's capacity; 10 ms behind is not seen on the dashboard.
inline constexpr std::chrono::milliseconds kForwardGather{10};

// The live serial reader, or none (demo mode, or while the link is being
// reopened). Only the reconnect loop stores into it; anyone may load it.
using ReaderSlot = std::atomic<std::shared_ptr<serialio::Reader>>;

// When the last device message was taken from a source's queue, in
// milliseconds since the Unix epoch.
using LastMessageTime = std::atomic<std::int64_t>;

// Writes one encoded command frame to the device or devices.
using SendFn = std::function<void(ByteView)>;

}  // namespace marram::hostrun
