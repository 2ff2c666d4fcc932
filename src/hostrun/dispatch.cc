#include "hostrun/dispatch.h"

#include <optional>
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

void dispatch(const DispatchLoop& loop, const serialio::Tagged& message) {
  if (Status dispatched = loop.Pipeline.Dispatch(message.Port, message.Msg); !dispatched) {
    log::Printf("dispatch error (port={}): {}", message.Port, dispatched.error().Message());
    return;
  }
  if (std::holds_alternative<proto::CapturedFrame>(message.Msg)) {
    loop.FrameCount.fetch_add(1);
  } else if (const auto* caps = std::get_if<proto::RadioCaps>(&message.Msg)) {
    loop.ApplyRadioConfig(caps->RadioID);
  }
}

}  // namespace

void runDispatchLoop(const DispatchLoop& loop, const std::stop_token& stop, OneShot& done) {
  std::vector<DispatchInbox::Write*> writes;
  std::vector<serialio::Tagged> messages;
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
    for (const serialio::Tagged& message : messages) {
      if (stop.stop_requested()) {
        break;
      }
      dispatch(loop, message);
      // A long run of messages still commits in time.
      if (const auto due = loop.Pipeline.CommitDue(); due && *due <= std::chrono::steady_clock::now()) {
        commit(loop.Pipeline);
      }
    }
    messages.clear();
  }
  loop.Inbox.Close();
  done.Raise();
}

}  // namespace marram::hostrun
