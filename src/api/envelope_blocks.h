#pragma once

// Encoded push envelopes packed into shared blocks of memory. The hub
// publishes thousands of envelopes a second on the capture thread and each
// subscriber's writer drops them on a thread of its own; giving every
// envelope its own heap buffer would make each of them a cross-thread free,
// which under load keeps the two threads fighting over the allocator's
// locks. A block holds many envelopes and goes back to the heap when the
// last of them is dropped.

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

namespace marram::api {

// One encoded envelope. Copies share its bytes, which stay valid for as long
// as any copy lives. Thread-safe to copy and read from several threads.
class Envelope {
 public:
  Envelope() = default;
  Envelope(std::shared_ptr<const char> bytes, std::size_t size) : bytes_(std::move(bytes)), size_(size) {}

  std::string_view Text() const { return {bytes_.get(), size_}; }

 private:
  std::shared_ptr<const char> bytes_;
  std::size_t size_ = 0;
};

// Copies envelopes into the current block, starting a new block when it is
// full; an envelope larger than a quarter of a block gets a block of its own.
// A block outlives the packer if envelopes in it still live. Not
// thread-safe: one caller at a time.
class EnvelopeBlocks {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

  Envelope Copy(std::string_view text);

 private:
  std::shared_ptr<char[]> block_;
  std::size_t used_ = kBlockSize;
};

}  // namespace marram::api
