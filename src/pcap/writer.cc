#include "pcap/writer.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace marram::pcap {

Status FdWriter::Write(ByteView bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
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

}  // namespace marram::pcap
