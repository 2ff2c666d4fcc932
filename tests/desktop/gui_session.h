#pragma once

// A private desktop session for the window tests: an Xvfb display and a
// session bus of their own, started by the test and stopped with it.

#include <sys/types.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "support/scoped_env.h"

namespace marram::desktop::testing {

// A process this test started; terminated and reaped when the instance goes.
class Child {
 public:
  // Starts `argv` with this process's environment; `keepFd` (when >= 0)
  // stays open in it.
  explicit Child(const std::vector<std::string>& argv, int keepFd = -1);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Starts Xvfb and a session bus and points DISPLAY and
// DBUS_SESSION_BUS_ADDRESS of this process at them while the instance lives.
class GuiSession {
 public:
  GuiSession();
  ~GuiSession();
  GuiSession(const GuiSession&) = delete;
  GuiSession& operator=(const GuiSession&) = delete;

  // Empty when both run; else what failed.
  const std::string& Failure() const { return failure_; }
  const std::string& BusAddress() const { return busAddress_; }

 private:
  std::vector<std::unique_ptr<Child>> children_;  // stopped last to first
  std::list<marram::testing::ScopedEnv> env_;
  std::string failure_;
  std::string busAddress_;
};

}  // namespace marram::desktop::testing
