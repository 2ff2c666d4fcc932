#include "pcap/writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace marram::pcap {

namespace {

// The most handed to one write, so that the count fits every C library's
// write (the Windows one counts in an unsigned int and answers in an int).
constexpr std::size_t kMaxWrite = std::size_t{1} << 30;

}  // namespace

Status FdWriter::Write(ByteView bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(fd_, bytes.data(), static_cast<unsigned>(std::min(bytes.size(), kMaxWrite)));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Fail(std::generic_category().message(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Status StringWriter::Write(ByteView bytes) {
  data_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return {};
}

Status BufferedWriter::Write(ByteView bytes) {
  if (buffer_.size() + bytes.size() > chunk_) {
    if (auto flushed = Flush(); !flushed) {
      return flushed;
    }
    // The buffer is empty by now, so passing a large piece straight on keeps the bytes in order.
    if (bytes.size() >= chunk_) {
      return out_.Write(bytes);
    }
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

Status BufferedWriter::Flush() {
  if (buffer_.empty()) {
    return {};
  }
  Status written = out_.Write(buffer_);
  buffer_.clear();
  return written;
}

}  // namespace marram::pcap
