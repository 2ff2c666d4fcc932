#pragma once

// BufferPool: spare byte buffers passed back from the thread that is done
// with them (the dispatch loop) to the thread that fills them (a serial read
// loop), so that a captured frame's bytes cost neither an allocation on one
// thread nor a free on the other: at hundreds of thousands of frames a
// second those are a large part of both threads' work, and frees of memory
// another thread allocated contend for the allocator's locks.
//
// Buffers move in batches, one lock per batch. The pool keeps at most
// kMaxSpares buffers and none larger than kMaxSpareCapacity bytes; others
// are freed. Thread-safe.

#include <cstddef>
#include <mutex>
#include <vector>

#include "common/bytes.h"

namespace marram {

class BufferPool {
 public:
  static constexpr std::size_t kMaxSpares = 4096;
  // Room for a full-size Ethernet frame carried over 802.11.
  static constexpr std::size_t kMaxSpareCapacity = 2048;

  // Moves up to `count` spare buffers (empty, keeping their capacity) to the
  // end of `out`.
  void Take(std::vector<Bytes>& out, std::size_t count);

  // Takes back every buffer of `spent`, which is left empty.
  void Give(std::vector<Bytes>& spent);

  std::size_t Spares() const;

 private:
  mutable std::mutex mu_;
  std::vector<Bytes> spares_;
};

}  // namespace marram
