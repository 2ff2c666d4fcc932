#include "hostrun/dispatch.h"

#include <optional>
#include <utility>
#include <variant>

#include "common/clock.h"
#include "common/log.h"

namespace marram::hostrun {

void forwardMessages(DispatchQueue& source, DispatchQueue& dispatch, LastMessageTime& lastMsgUtc,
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

void runDispatchLoop(DispatchQueue& queue, ingest::Pipeline& pipeline, std::atomic<std::int64_t>& frameCount,
                     const std::function<void(int radioID)>& applyRadioConfig, const std::stop_token& stop,
                     OneShot& done) {
  for (;;) {
    std::optional<serialio::Tagged> message = queue.Pop(stop);
    if (!message.has_value()) {
      break;
    }
    if (Status dispatched = pipeline.Dispatch(message->Port, message->Msg); !dispatched) {
      log::Printf("dispatch error (port={}): {}", message->Port, dispatched.error().Message());
      continue;
    }
    if (std::holds_alternative<proto::CapturedFrame>(message->Msg)) {
      frameCount.fetch_add(1);
    } else if (const auto* caps = std::get_if<proto::RadioCaps>(&message->Msg)) {
      applyRadioConfig(caps->RadioID);
    }
  }
  done.Raise();
}

}  // namespace marram::hostrun
