#include "serialio/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "common/unique_fd.h"
#include "serialio/os_error.h"

namespace marram::serialio {
namespace {

std::optional<speed_t> termiosSpeed(int baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 500000:
      return B500000;
    case 576000:
      return B576000;
    case 921600:
      return B921600;
    case 1000000:
      return B1000000;
    case 1152000:
      return B1152000;
    case 1500000:
      return B1500000;
    case 2000000:
      return B2000000;
    case 2500000:
      return B2500000;
    case 3000000:
      return B3000000;
    case 3500000:
      return B3500000;
    case 4000000:
      return B4000000;
    default:
      return std::nullopt;
  }
}

Status applyLineSettings(int fd, speed_t speed) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    return Fail(OsReason(errno));
  }
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // Reads never block in the kernel: waiting is done with poll.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0) {
    return Fail(OsReason(errno));
  }
  return {};
}

// Pseudo-terminals have no modem-control lines and refuse the request with
// ENOTTY (or EINVAL on some drivers); such a port is still usable.
Status assertModemLines(int fd) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (::ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
    return Fail(OsReason(errno));
  }
  return {};
}

bool isHangUp(short revents) {
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The descriptor is non-blocking; every wait is a poll that also watches the
// wake-up event, so Close from another thread ends a wait at once without
// closing a descriptor that another thread may be polling.
class PosixPort final : public Port {
 public:
  PosixPort(UniqueFd fd, UniqueFd wake) : fd_(std::move(fd)), wake_(std::move(wake)) {}

  Result<std::size_t> Read(std::span<std::uint8_t> buf, std::chrono::milliseconds timeout) override {
    std::array<pollfd, 2> fds{pollfd{fd_.Get(), POLLIN, 0}, pollfd{wake_.Get(), POLLIN, 0}};
    if (closed_.load()) {
      return Fail("port closed");
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
    if (ready < 0) {
      return errno == EINTR ? Result<std::size_t>(0) : Fail(OsReason(errno));
    }
    if (closed_.load() || fds[1].revents != 0) {
      return Fail("port closed");
    }
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t n = ::read(fd_.Get(), buf.data(), buf.size());
      if (n > 0) {
        return static_cast<std::size_t>(n);
      }
      // Readable yet nothing to read: the device hung up. A tty whose other
      // end went away may report this instead of an error.
      if (n == 0) {
        return Fail("port hung up");
      }
      return errno == EAGAIN || errno == EINTR ? Result<std::size_t>(0) : Fail(OsReason(errno));
    }
    if (isHangUp(fds[0].revents)) {
      return Fail("port hung up");
    }
    return 0;
  }

  Status Write(ByteView bytes) override {
    while (!bytes.empty()) {
      if (closed_.load()) {
        return Fail("port closed");
      }
      const ssize_t n = ::write(fd_.Get(), bytes.data(), bytes.size());
      if (n > 0) {
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0 && errno != EAGAIN) {
        return Fail(OsReason(errno));
      }
      std::array<pollfd, 2> fds{pollfd{fd_.Get(), POLLOUT, 0}, pollfd{wake_.Get(), POLLIN, 0}};
      if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
        return Fail(OsReason(errno));
      }
      if (isHangUp(fds[0].revents)) {
        return Fail("port hung up");
      }
    }
    return {};
  }

  void Close() override {
    if (!closed_.exchange(true)) {
      const std::uint64_t one = 1;
      // The event stays readable from now on, failing every later wait too.
      [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
    }
  }

 private:
  const UniqueFd fd_;
  const UniqueFd wake_;
  std::atomic<bool> closed_{false};
};

}  // namespace

Result<std::unique_ptr<Port>> OpenSerialPort(const std::string& path, int baud) {
  const auto fail = [&path](const std::string& reason) { return Fail("open " + path + ": " + reason); };
  const std::optional<speed_t> speed = termiosSpeed(baud);
  if (!speed) {
    return fail("unsupported baud rate " + std::to_string(baud));
  }
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    return fail(OsReason(errno));
  }
  if (Status st = applyLineSettings(fd.Get(), *speed); !st) {
    return fail(st.error().Message());
  }
  if (Status st = assertModemLines(fd.Get()); !st) {
    return fail(st.error().Message());
  }
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.Valid()) {
    return fail(OsReason(errno));
  }
  return std::make_unique<PosixPort>(std::move(fd), std::move(wake));
}

}  // namespace marram::serialio
