#pragma once

// What the dispatch loop takes in: device messages from the forwarders, in
// arrival order and bounded (a forwarder waits for room), and writes that
// other threads hand to the store's writer, which the loop owns. Writes go
// ahead of waiting messages, so an operator never waits behind a backlog of
// captured frames.
//
// Thread-safe. The loop is the one consumer.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "common/error.h"
#include "serialio/tagged.h"
#include "store/write_channel.h"

namespace marram::hostrun {

class DispatchInbox final : public store::WriteChannel {
 public:
  // A write handed in by another thread; the loop runs it and completes it.
  class Write {
   public:
    explicit Write(const std::function<void(store::Writer&)>& work) : work_(work) {}
    void Run(store::Writer& writer) { work_(writer); }

   private:
    friend class DispatchInbox;
    const std::function<void(store::Writer&)>& work_;
    bool done_ = false;
    Status outcome_;
  };

  // Up to `capacity` device messages wait.
  explicit DispatchInbox(std::size_t capacity) : capacity_(capacity) {}

  // Forwarders: queues the messages in order, waiting for room as needed.
  // False when `stop` was requested or the inbox closed first (the messages
  // not queued by then are dropped).
  bool Push(std::vector<serialio::Tagged>& messages, const std::stop_token& stop);

  // Other threads: see store::WriteChannel. Fails with "capture engine
  // stopped" once the inbox is closed.
  Status Run(const std::function<void(store::Writer&)>& work) override;

  // The loop: waits for writes or messages, then takes the waiting writes,
  // or else every waiting message (appended to `messages`, in order). False
  // when `deadline` passes or `stop` is requested first.
  bool Next(std::optional<std::chrono::steady_clock::time_point> deadline, const std::stop_token& stop,
            std::vector<Write*>& writes, std::vector<serialio::Tagged>& messages);
  // The loop, after running a write taken from Next.
  void Complete(Write& write);

  // Ends the inbox: writes still waiting fail, and so do later ones.
  void Close();

 private:
  const std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable_any wake_;      // the loop: something arrived
  std::condition_variable_any room_;      // forwarders: a message was taken
  std::condition_variable_any finished_;  // writers: a write completed
  std::deque<serialio::Tagged> messages_;
  std::deque<Write*> writes_;
  bool closed_ = false;
};

}  // namespace marram::hostrun
