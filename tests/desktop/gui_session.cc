/*
 * Starts Xvfb and then dbus-daemon as child processes and learns the display number and the bus
 * address from pipes that the children write to. Each value goes into this process's environment
 * as soon as it is known, so later children inherit it. A failed step stores its reason in
 * failure_ and ends the constructor early; children already started are still stopped by the
 * destructor.
 */
#include "gui_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace marram::desktop::testing {

namespace {

// Reads one line from `fd`, waiting at most 20 s for it.
std::string readLine(int fd) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // Waiting in slices of 100 ms lets the loop look at the deadline again; a timeout and a poll
    // error are both just tried again.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) {
      continue;
    }
    char c = 0;
    // Reads single bytes so that nothing after the newline is consumed. End of file or a read
    // error also ends the line, and what has arrived so far is returned.
    if (::read(fd, &c, 1) != 1 || c == '\n') {
      break;
    }
    line += c;
  }
  return line;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, int keepFd) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (keepFd >= 0) {
    // dup2 onto itself clears close-on-exec in the child.
    posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd);
  }
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
    // Keeps Started() false and tells the destructor that there is nothing to stop.
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
  // The guard matters: kill() with -1 would signal every process this user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

GuiSession::GuiSession() {
  int display[2];
  int bus[2];
  if (::pipe2(display, O_CLOEXEC) != 0 || ::pipe2(bus, O_CLOEXEC) != 0) {
    failure_ = "pipe failed";
    return;
  }
  const Child& xvfb = *children_.emplace_back(
      std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(display[1]), "-screen", "0",
                                                       "1600x1000x24", "-nolisten", "tcp", "-noreset"},
                              display[1]));
  ::close(display[1]);
  // This process's write end is closed by now, so if Xvfb exits early the read sees end of file
  // instead of waiting out the 20 s.
  const std::string number = readLine(display[0]);
  ::close(display[0]);
  if (!xvfb.Started() || number.empty()) {
    failure_ = "Xvfb did not start";
    ::close(bus[0]);
    ::close(bus[1]);
    return;
  }
  env_.emplace_back("DISPLAY", ":" + number);
  // No accessibility bus: nothing here reads it, and it would outlive the test.
  env_.emplace_back("NO_AT_BRIDGE", "1");

  const Child& daemon = *children_.emplace_back(std::make_unique<Child>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(bus[1])},
      bus[1]));
  ::close(bus[1]);
  busAddress_ = readLine(bus[0]);
  ::close(bus[0]);
  if (!daemon.Started() || busAddress_.empty()) {
    failure_ = "dbus-daemon did not start";
    return;
  }
  env_.emplace_back("DBUS_SESSION_BUS_ADDRESS", busAddress_);
}

GuiSession::~GuiSession() {
  // Popped from the back because a vector does not promise in which order it destroys its
  // elements; the bus daemon has to go before Xvfb.
  while (!children_.empty()) {
    children_.pop_back();
  }
}

}  // namespace marram::desktop::testing
