#pragma once

// Where a capture file goes: a sink of bytes written in order.

#include <string>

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

}  // namespace marram::pcap
