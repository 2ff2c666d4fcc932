#include "hostrun/dispatch.h"

#include <optional>
#include <utility>
#include <variant>

#include "common/clock.h"
#include "common/log.h"

namespace marram::hostrun {

void forwardMessages(MessageQueue& source, DispatchInbox& dispatch, LastMessageTime& lastMsgUtc,
                     const std::stop_token& stop) {
  for (;;) {
    std::optional<serialio::Tagged> message = source.Pop(stop);
    if (!message.has_value()) {
      return;
    }
    lastMsgUtc.store(NowUnixMillis());
    if (!dispatch.Push(std::move(*message), stop)) {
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
  for (;;) {
    std::optional<DispatchInbox::Item> item = loop.Inbox.Next(loop.Pipeline.CommitDue(), stop);
    if (stop.stop_requested()) {
      break;
    }
    if (!item.has_value()) {
      commit(loop.Pipeline);  // the batch is due
    } else if (DispatchInbox::Write** write = std::get_if<DispatchInbox::Write*>(&*item)) {
      commit(loop.Pipeline);
      (*write)->Run(loop.Writer);
      loop.Inbox.Complete(**write);
    } else {
      dispatch(loop, std::get<serialio::Tagged>(*item));
    }
  }
  loop.Inbox.Close();
  done.Raise();
}

}  // namespace marram::hostrun
