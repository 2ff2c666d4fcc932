#pragma once

// Waiting on an asynchronous operation from a thread that does not run the
// I/O context: a handler's thread reading or writing its connection. The
// operation is started on the connection's strand, where every operation on
// its stream runs, and the calling thread blocks until it completes.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include <boost/asio/dispatch.hpp>
#include <boost/system/error_code.hpp>

namespace marram::api {

struct IoResult {
  boost::system::error_code Error;
  std::size_t Bytes = 0;
};

// Runs `start(done)` on `strand` and waits until `done` is called with an
// error code (and, for transfers, a byte count). `start` must start exactly
// one operation completing with `done`.
// REQUIRES: the calling thread does not run the strand's I/O context.
template <typename Strand, typename Start>
IoResult AwaitOn(const Strand& strand, Start&& start) {
  // Shared with the completion, which may still be notifying when the
  // waiting thread has already returned.
  struct Completion {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    IoResult result;
  };
  const auto completion = std::make_shared<Completion>();
  boost::asio::dispatch(strand, [&start, completion] {
    start([completion](boost::system::error_code ec, auto... bytes) {
      {
        std::lock_guard lock(completion->mu);
        completion->result = IoResult{.Error = ec, .Bytes = (std::size_t{0} + ... + bytes)};
        completion->done = true;
      }
      completion->cv.notify_one();
    });
  });
  std::unique_lock lock(completion->mu);
  completion->cv.wait(lock, [&] { return completion->done; });
  return completion->result;
}

}  // namespace marram::api
