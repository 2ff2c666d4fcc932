#pragma once

// How a thread that does not own the store's writer has a write done: the
// owner (the engine's dispatch thread) runs it between device messages, with
// the capture batch committed first, and the caller waits for it.

#include <functional>
#include <optional>
#include <utility>

#include "common/error.h"
#include "store/writer.h"

namespace marram::store {

class WriteChannel {
 public:
  virtual ~WriteChannel() = default;

  // Runs `work` with the writer on the owner's thread and returns once it
  // has run. Fails, with `work` not run, when the owner no longer takes work
  // ("capture engine stopped"). Thread-safe. REQUIRES: not called on the
  // owner's thread.
  virtual Status Run(const std::function<void(Writer&)>& work) = 0;
};

// The result of `op(writer)` run through `channel`, or the channel's failure.
// `op` returns a Result or a Status.
template <typename Op>
auto RunWrite(WriteChannel& channel, Op&& op) {
  using R = std::invoke_result_t<Op&, Writer&>;
  std::optional<R> result;
  if (Status ran = channel.Run([&](Writer& writer) { result.emplace(op(writer)); }); !ran) {
    return R(Fail(std::move(ran).error()));
  }
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): Run succeeding means `work` has run.
  return std::move(*result);
}

}  // namespace marram::store
