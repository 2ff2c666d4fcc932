#pragma once

// Where a capture file goes: a sink of bytes written in order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/error.h"

namespace marram::pcap {

// A byte sink. Write either takes all of `bytes` or fails; after a failure
// the sink's content is unspecified.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Status Write(ByteView bytes) = 0;
};

// Writes straight to an open file descriptor (no buffering of its own),
// resuming short and interrupted writes. Does not own the descriptor.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Status Write(ByteView bytes) override;

 private:
  int fd_;
};

// Appends to a string in memory.
class StringWriter final : public Writer {
 public:
  Status Write(ByteView bytes) override;
  std::string& Data() { return data_; }

 private:
  std::string data_;
};

// Gathers small writes into pieces of `chunk` bytes for `out`, so that a
// file of many small records costs a few large writes. Flush passes on
// what is gathered; a write failure of `out` is returned by the Write or
// Flush that met it.
class BufferedWriter final : public Writer {
 public:
  BufferedWriter(Writer& out, std::size_t chunk) : out_(out), chunk_(chunk) { buffer_.reserve(chunk); }
  Status Write(ByteView bytes) override;
  Status Flush();

 private:
  Writer& out_;
  const std::size_t chunk_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace marram::pcap
