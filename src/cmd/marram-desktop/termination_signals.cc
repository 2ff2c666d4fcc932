#include "cmd/marram-desktop/termination_signals.h"

#include <pthread.h>
#include <signal.h>

namespace marram::cmd {

namespace {

sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

TerminationSignals TerminationSignals::Block() {
  const sigset_t set = terminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return TerminationSignals();
}

void TerminationSignals::Wait() const {
  const sigset_t set = terminationSet();
  int received = 0;
  // sigwait fails only for an invalid set; retry should it ever be
  // interrupted.
  while (sigwait(&set, &received) != 0) {
  }
}

}  // namespace marram::cmd
