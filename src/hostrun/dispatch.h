#pragma once

// The two ends of the dispatch queue: forwarders fill it from a source's own
// queue, and the one dispatch loop empties it into the ingest pipeline.

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "common/signal.h"
#include "hostrun/link.h"
#include "ingest/pipeline.h"

namespace marram::hostrun {

// Moves messages from `source` into `dispatch`, one at a time and in order,
// noting the time in `lastMsgUtc` as each is taken, until `source` is closed
// and drained or `stop` is requested (also while waiting for room in
// `dispatch`, which the forwarder does rather than drop).
void forwardMessages(DispatchQueue& source, DispatchQueue& dispatch, LastMessageTime& lastMsgUtc,
                     const std::stop_token& stop);

// Hands every queued message to the pipeline until `stop` is requested
// (messages still queued then are dropped), then raises `done`. A pipeline
// error is logged and the loop carries on. After a captured frame was
// dispatched without error `frameCount` grows by one; after a capability
// report `applyRadioConfig` is called with its radio id. The only caller of
// the pipeline.
void runDispatchLoop(DispatchQueue& queue, ingest::Pipeline& pipeline, std::atomic<std::int64_t>& frameCount,
                     const std::function<void(int radioID)>& applyRadioConfig, const std::stop_token& stop,
                     OneShot& done);

}  // namespace marram::hostrun
