#pragma once

// The two ends of the dispatch inbox: forwarders fill it from a source's own
// queue, and the one dispatch loop empties it into the ingest pipeline and
// runs the store writes other threads hand in.

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "common/buffer_pool.h"
#include "common/signal.h"
#include "hostrun/link.h"
#include "ingest/pipeline.h"

namespace marram::hostrun {

// Moves messages from `source` into `dispatch`, in order, noting the time
// in `lastMsgUtc` as each is taken, until `source` is closed and drained or
// `stop` is requested (also while waiting for room in `dispatch`, which the
// forwarder does rather than drop).
void forwardMessages(MessageQueue& source, DispatchInbox& dispatch, LastMessageTime& lastMsgUtc,
                     const std::stop_token& stop);

// What the dispatch loop works with. Everything outlives the loop.
struct DispatchLoop {
  DispatchInbox& Inbox;
  ingest::Pipeline& Pipeline;
  // The pipeline's store writer, for the writes handed in.
  store::Writer& Writer;
  // Grows by one for each captured frame dispatched without error.
  std::atomic<std::int64_t>& FrameCount;
  // Takes back the buffers of the captured frames dispatched.
  BufferPool& Spares;
  // Called with the radio id of each capability report.
  std::function<void(int radioID)> ApplyRadioConfig;
};

// Hands every message to the pipeline and runs every write handed in until
// `stop` is requested (messages still waiting then are dropped, writes
// fail), then raises `done`. The store's write batch is committed when the
// pipeline says it is due, and before each write handed in. A pipeline
// error is logged and the loop carries on. The only caller of the pipeline
// and the writer.
void runDispatchLoop(const DispatchLoop& loop, const std::stop_token& stop, OneShot& done);

}  // namespace marram::hostrun
