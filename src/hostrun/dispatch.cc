#include "hostrun/dispatch.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "common/signal.h"

namespace marram::hostrun {

void forwardMessages(MessageQueue& source, DispatchInbox& dispatch, LastMessageTime& lastMsgUtc,
                     const std::stop_token& stop) {
  std::vector<serialio::Tagged> messages;
  while (source.PopAll(messages, stop)) {
    lastMsgUtc.store(NowUnixMillis());
    if (!dispatch.Push(messages, stop)) {
      return;
    }
    messages.clear();
    // The pause lets messages gather, so the next PopAll can take several at once.
    if (!SleepFor(kForwardGather, stop)) {
      return;
    }
  }
}

namespace {

void commit(ingest::Pipeline& pipeline) {
  if (Status committed = pipeline.Commit(); !committed) {
    log::Printf("WARNING: {}", committed.error().Message());
  }
}

// Tells the loop what became of a dispatched message.
void dispatched(const DispatchLoop& loop, const serialio::Tagged& message, const Status& status) {
  if (!status) {
    log::Printf("dispatch error (port={}): {}", message.Port.View(), status.error().Message());
    return;
  }
  if (std::holds_alternative<proto::CapturedFrame>(message.Msg)) {
    loop.FrameCount.fetch_add(1);
  } else if (const auto* caps = std::get_if<proto::RadioCaps>(&message.Msg)) {
    loop.ApplyRadioConfig(caps->RadioID);
  }
}

// Hands the captured frames' buffers back for the readers to fill again.
void giveBackBuffers(std::vector<serialio::Tagged>& messages, std::vector<Bytes>& spent, BufferPool& spares) {
  for (serialio::Tagged& message : messages) {
    if (auto* captured = std::get_if<proto::CapturedFrame>(&message.Msg)) {
      spent.push_back(std::move(captured->MPDU));
    }
  }
  spares.Give(spent);
}

}  // namespace

void runDispatchLoop(const DispatchLoop& loop, const std::stop_token& stop, OneShot& done) {
  std::vector<DispatchInbox::Write*> writes;
  std::vector<serialio::Tagged> messages;
  std::vector<Bytes> spent;
  while (!stop.stop_requested()) {
    if (!loop.Inbox.Next(loop.Pipeline.CommitDue(), stop, writes, messages)) {
      if (!stop.stop_requested()) {
        commit(loop.Pipeline);  // the batch is due
      }
      continue;
    }
    if (!writes.empty()) {
      commit(loop.Pipeline);
    }
    for (DispatchInbox::Write* write : writes) {
      write->Run(loop.Writer);
      loop.Inbox.Complete(*write);
    }
    writes.clear();
    // A group of frames at a time, so that a long run of messages still
    // commits in time and stops soon when asked.
    const std::span<const serialio::Tagged> all(messages);
    for (std::size_t next = 0; next < all.size() && !stop.stop_requested(); next += store::Writer::kFrameGroup) {
      const std::span<const serialio::Tagged> some =
          all.subspan(next, std::min(store::Writer::kFrameGroup, all.size() - next));
      loop.Pipeline.DispatchAll(
          some, [&](std::size_t index, const Status& status) { dispatched(loop, some[index], status); });
      if (const auto due = loop.Pipeline.CommitDue(); due && *due <= std::chrono::steady_clock::now()) {
        commit(loop.Pipeline);
      }
    }
    giveBackBuffers(messages, spent, loop.Spares);
    messages.clear();
  }
  loop.Inbox.Close();
  done.Raise();
}

}  // namespace marram::hostrun
