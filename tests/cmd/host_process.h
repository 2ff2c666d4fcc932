#pragma once

// The marram-desktop executable started as a child process for a test, with
// an environment of the test's choosing and its log (standard error) read
// line by line. The process is killed if the test leaves it running.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace marram::cmd::testing {

// The environment of a host keeping its files in `dir` (a fresh database,
// its own home and configuration directory), listening on a port of the
// system's choosing, with `extra` variables, which take precedence.
std::vector<std::string> HostEnvironment(const std::filesystem::path& dir, const std::vector<std::string>& extra);

class HostProcess;

// The port the host serves on, once it logs the dashboard's address (0 when
// it does not within a minute).
std::uint16_t WaitForDashboardPort(HostProcess& host);

// Ends the host as a service manager would (SIGTERM) and expects an orderly
// end: "shutting down" logged and exit status 0.
void ExpectCleanEnd(HostProcess& host);

class HostProcess {
 public:
  // Starts the executable with `args` and exactly `env` ("NAME=value"
  // entries), plus the sanitizer settings of this test run. Check Running
  // afterwards.
  explicit HostProcess(const std::vector<std::string>& env, const std::vector<std::string>& args = {});
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool Running() const { return pid_ > 0; }

  // The first group of the first log line matching `pattern`, waiting for
  // it until `deadline`; nothing when none came (or the log ended first).
  std::optional<std::string> WaitForLog(const std::regex& pattern, std::chrono::milliseconds deadline);
  // Every log line so far, joined by line feeds.
  std::string Log() const;

  // Sends `signal`.
  void Signal(int signal);
  // The exit status once the process has exited (128 plus the signal's
  // number when a signal ended it), waiting until `deadline`; nothing when
  // it still runs. Once it has exited, Log() holds everything it wrote.
  std::optional<int> WaitForExit(std::chrono::milliseconds deadline);

 private:
  void readLog(int fd);

  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool logEnded_ = false;
  std::jthread reader_;
};

}  // namespace marram::cmd::testing
