#include "cmd/marram-desktop/termination_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "common/unique_fd.h"

namespace marram::cmd {

struct TerminationSignals::Waitables {
  UniqueFd blocked;  // signalfd: the signals pending while blocked
  UniqueFd caught;   // eventfd: counts the signals the handler caught
};

namespace {

// The eventfd the handler writes to; set once, before the handler is
// installed.
int caughtFd = -1;

// write is async-signal-safe; errno is restored because the interrupted code may be about to check
// it.
extern "C" void recordTermination(int /*signal*/) {
  const int saved = errno;
  const std::uint64_t one = 1;
  (void)::write(caughtFd, &one, sizeof one);
  errno = saved;
}

sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Raises the eventfd `fd` when stop is requested.
struct RaiseFd {
  int fd;
  void operator()() const {
    const std::uint64_t one = 1;
    (void)::write(fd, &one, sizeof one);
  }
};

}  // namespace

TerminationSignals TerminationSignals::TakeOver() {
  const sigset_t set = terminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  UniqueFd blocked(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
  UniqueFd caught(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  caughtFd = caught.Get();
  struct sigaction action {};
  action.sa_handler = recordTermination;
  action.sa_mask = set;
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return TerminationSignals(std::make_unique<Waitables>(std::move(blocked), std::move(caught)));
}

TerminationSignals::TerminationSignals(std::unique_ptr<Waitables> waitables) : waitables_(std::move(waitables)) {}
TerminationSignals::TerminationSignals(TerminationSignals&&) noexcept = default;
TerminationSignals& TerminationSignals::operator=(TerminationSignals&&) noexcept = default;
TerminationSignals::~TerminationSignals() = default;

bool TerminationSignals::Wait(std::stop_token stop) const {
  const UniqueFd stopped(::eventfd(0, EFD_CLOEXEC));
  const std::stop_callback wakeup(std::move(stop), RaiseFd{stopped.Get()});
  std::array<pollfd, 3> waits{
      {{waitables_->blocked.Get(), POLLIN, 0}, {waitables_->caught.Get(), POLLIN, 0}, {stopped.Get(), POLLIN, 0}}};
  while (true) {
    if (::poll(waits.data(), waits.size(), -1) < 0 && errno != EINTR) {
      return false;
    }
    if ((waits[0].revents | waits[1].revents) != 0) {
      return true;
    }
    if (waits[2].revents != 0) {
      return false;
    }
  }
}

}  // namespace marram::cmd
