/*
 * Replaces five platform interfaces with in-memory objects that a test drives through public
 * fields. The test fills in answers and failure texts before the call, then reads the counters and
 * recorded arguments. An empty failure text means success; other text comes back as the error and
 * stays in force until the test clears it. Nothing here locks, so a fake belongs to one thread at
 * a time.
 */
#pragma once

// Stand-ins for the platform services, recording what App asks of them.

#include <string>
#include <vector>

#include "common/error.h"
#include "desktop/autostart.h"
#include "desktop/launcher.h"
#include "desktop/notifier.h"
#include "desktop/shell_context.h"
#include "desktop/tray.h"

namespace marram::desktop::testing {

class FakeNotifier final : public Notifier {
 public:
  Status Initialize() override {
    ++initializations;
    // The counter has already gone up, so failed attempts are counted too.
    return initializeFailure.empty() ? Status() : Fail(initializeFailure);
  }
  Status Send(const Notification& notification) override {
    sent.push_back(notification);
    return sendFailure.empty() ? Status() : Fail(sendFailure);
  }
  void Uninitialize() override { ++uninitializations; }

  std::string initializeFailure;
  std::string sendFailure;
  int initializations = 0;
  int uninitializations = 0;
  std::vector<Notification> sent;
};

class FakeShell final : public ShellContext {
 public:
  void ShowWindow() override { ++shows; }
  void Quit() override { ++quits; }
  Result<std::string> Ask(const Question& question) override {
    // Recorded before the failure check, so a test can inspect a question whose answer was an
    // error.
    asked.push_back(question);
    if (!askFailure.empty()) {
      return Fail(askFailure);
    }
    return answer;
  }

  std::string answer;
  std::string askFailure;
  std::vector<Question> asked;
  int shows = 0;
  int quits = 0;
};

class FakeAutostart final : public Autostart {
 public:
  Result<bool> Enabled() override {
    if (!readFailure.empty()) {
      return Fail(readFailure);
    }
    return enabled;
  }
  Status Enable(const std::string& executable) override {
    // A failed write leaves enabled and registered as they were, like a backend that changed
    // nothing.
    if (!writeFailure.empty()) {
      return Fail(writeFailure);
    }
    enabled = true;
    registered = executable;
    return {};
  }
  Status Disable() override {
    if (!writeFailure.empty()) {
      return Fail(writeFailure);
    }
    // registered keeps the last executable after this, so enabled alone tells the current state.
    enabled = false;
    return {};
  }

  bool enabled = false;
  std::string registered;
  std::string readFailure;
  std::string writeFailure;
};

class FakeLauncher final : public Launcher {
 public:
  struct Call {
    std::string Program;
    std::vector<std::string> Args;
    std::vector<std::string> Env;
  };

  Result<std::string> ExecutablePath() override {
    if (!pathFailure.empty()) {
      return Fail(pathFailure);
    }
    return executable;
  }
  std::vector<std::string> Environment() override { return environment; }
  Status Start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env) override {
    // Recorded even when startFailure is set: started lists attempts, not successes.
    started.push_back({program, args, env});
    return startFailure.empty() ? Status() : Fail(startFailure);
  }
  Status Run(const std::string& program, const std::vector<std::string>& args) override {
    // Run takes no environment, so Env stays empty in these entries.
    ran.push_back({program, args, {}});
    return runFailure.empty() ? Status() : Fail(runFailure);
  }

  std::string executable = "/opt/marram/marram-desktop";
  std::string pathFailure;
  std::vector<std::string> environment;
  std::string startFailure;
  std::string runFailure;
  std::vector<Call> started;
  std::vector<Call> ran;
};

class FakeTray final : public Tray {
 public:
  Status Start(TrayMenu shown) override {
    // The menu is kept even if Start then fails, so a test can still look at it.
    menu = std::move(shown);
    ++starts;
    return startFailure.empty() ? Status() : Fail(startFailure);
  }
  void End() override { ++ends; }

  TrayMenu menu;
  std::string startFailure;
  int starts = 0;
  int ends = 0;
};

}  // namespace marram::desktop::testing
