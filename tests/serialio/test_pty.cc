/*
 * Plays the device side of a pseudo-terminal through its master descriptor. Write and Read both
 * loop over partial transfers and use poll to wait, so a stuck test ends with an exception or a
 * short result.
 */
#include "test_pty.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace marram::serialio {
namespace {

// Turns a failed open into an exception, since the constructor's initializer has no result to
// return.
emulator::PseudoTerminal openOrThrow() {
  Result<emulator::PseudoTerminal> pty = emulator::PseudoTerminal::Open();
  if (!pty) {
    throw std::runtime_error(pty.error().Message());
  }
  return std::move(*pty);
}

}  // namespace

TestPty::TestPty() : pty_(openOrThrow()) {}

void TestPty::Write(ByteView bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(pty_.Master(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    // Nothing was taken, so wait up to 5 seconds for room. The limit applies to each wait, not to
    // the whole write.
    pollfd out{pty_.Master(), POLLOUT, 0};
    if (::poll(&out, 1, 5000) <= 0) {
      throw std::runtime_error("pty write stalled");
    }
  }
}

Bytes TestPty::Read(std::size_t count, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  Bytes got;
  std::array<std::uint8_t, 4096> buf{};
  while (got.size() < count) {
    // Recomputed on each pass so that the deadline covers the whole call.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd in{pty_.Master(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&in, 1, static_cast<int>(left.count())) <= 0) {
      break;
    }
    // Never takes more than was asked for, which leaves later bytes for the next Read.
    const ssize_t n = ::read(pty_.Master(), buf.data(), std::min(buf.size(), count - got.size()));
    if (n > 0) {
      got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
  }
  return got;
}

}  // namespace marram::serialio
