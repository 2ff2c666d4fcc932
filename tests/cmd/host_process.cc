/*
 * Runs the desktop executable as a child whose output goes into a pipe. A reader thread splits
 * that output into lines and shares them through lines_ and logEnded_ under mu_, waking waiters
 * through changed_. pid_ and exitStatus_ are used without the lock by the calling thread alone, so
 * one thread should drive a HostProcess.
 */
#include "host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/wait.h"

namespace marram::cmd::testing {

namespace {

// The sanitizer settings of this test run, for a child it starts.
std::vector<std::string> sanitizerSettings() {
  // The child gets only the entries it is handed, not this process's environment, so these would
  // otherwise be lost.
  std::vector<std::string> settings;
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      settings.push_back(std::string(name) + "=" + value);
    }
  }
  return settings;
}

// NULL-terminated pointers to `items`, which must outlive them.
std::vector<char*> pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (std::string& item : items) {
    out.push_back(item.data());
  }
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::vector<std::string> HostEnvironment(const std::filesystem::path& dir, const std::vector<std::string>& extra) {
  // The first of two entries of one name counts, so `extra` goes first.
  std::vector<std::string> vars = extra;
  // A test's MARRAM_HTTP_PORT=-1 in `extra` thus stands before the MARRAM_HTTP_PORT=0 here and
  // wins.
  vars.insert(vars.end(), {"HOME=" + (dir / "home").string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                           "MARRAM_DB=" + (dir / "marram.sqlite").string(), "MARRAM_HTTP_PORT=0"});
  return vars;
}

std::uint16_t WaitForDashboardPort(HostProcess& host) {
  const std::regex dashboardLine(R"(dashboard: http://localhost:(\d+)/)");
  const auto port = host.WaitForLog(dashboardLine, std::chrono::seconds(60));
  EXPECT_TRUE(port) << host.Log();
  return port ? static_cast<std::uint16_t>(std::stoi(*port)) : 0;
}

void ExpectCleanEnd(HostProcess& host) {
  host.Signal(SIGTERM);
  // The wait comes before the log check because it also waits for the reader. A host killed
  // outright by SIGTERM (15) would give 128 + 15 = 143 here.
  EXPECT_EQ(host.WaitForExit(std::chrono::seconds(30)), 0) << host.Log();
  EXPECT_THAT(host.Log(), ::testing::HasSubstr("shutting down"));
}

HostProcess::HostProcess(const std::vector<std::string>& env, const std::vector<std::string>& args) {
  std::array<int, 2> pipe{};
  // O_CLOEXEC closes the original pipe ends in the child; the dup2 copies below lack the flag, so
  // they survive as its standard output and error.
  if (::pipe2(pipe.data(), O_CLOEXEC) != 0) {
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  std::vector<std::string> envEntries = env;
  for (std::string& setting : sanitizerSettings()) {
    envEntries.push_back(std::move(setting));
  }
  std::vector<std::string> argEntries{MARRAM_DESKTOP_PATH};
  argEntries.insert(argEntries.end(), args.begin(), args.end());
  // Both lists must be complete by now: growing one could move its strings and leave these
  // pointers dangling.
  std::vector<char*> envp = pointers(envEntries);
  std::vector<char*> argv = pointers(argEntries);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  // With this process's write end closed, the reader sees the end of the pipe once the child's
  // copies are gone, or at once after a failed spawn.
  reader_ = std::jthread([this, fd = pipe[0]] { readLog(fd); });
}

// Killing the child closes its pipe ends and lets the reader finish. reader_ is declared last, so
// it is joined first, while the mutex and lines it uses still exist.
HostProcess::~HostProcess() {
  if (pid_ > 0 && !exitStatus_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void HostProcess::readLog(int fd) {
  // Holds the unfinished line between reads: "ab\ncd" and then "ef\n" give the lines "ab" and
  // "cdef".
  std::string pending;
  std::array<char, 4096> buffer{};
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) {
      break;
    }
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    std::lock_guard lock(mu_);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      lines_.push_back(pending.substr(0, end));
    }
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mu_);
  logEnded_ = true;
  changed_.notify_all();
}

std::optional<std::string> HostProcess::WaitForLog(const std::regex& pattern, std::chrono::milliseconds deadline) {
  std::unique_lock lock(mu_);
  // Kept across wake-ups, so no line is searched twice; starting at 0 also finds lines logged
  // before the call.
  std::size_t seen = 0;
  std::optional<std::string> found;
  changed_.wait_for(lock, deadline, [&] {
    for (; seen < lines_.size(); ++seen) {
      std::smatch match;
      if (std::regex_search(lines_[seen], match, pattern)) {
        found = match.size() > 1 ? match[1].str() : match[0].str();
        return true;
      }
    }
    return logEnded_;
  });
  return found;
}

std::string HostProcess::Log() const {
  std::lock_guard lock(mu_);
  std::string all;
  for (const std::string& line : lines_) {
    all += line + "\n";
  }
  return all;
}

void HostProcess::Signal(int signal) {
  // Once waitpid has collected the child, its number may belong to another process.
  if (pid_ > 0 && !exitStatus_) {
    ::kill(pid_, signal);
  }
}

std::optional<int> HostProcess::WaitForExit(std::chrono::milliseconds deadline) {
  if (pid_ <= 0) {
    return std::nullopt;
  }
  marram::testing::WaitUntil(
      [&] {
        int status = 0;
        // WNOHANG returns 0 while the child runs. The child can be collected only once, so the
        // status is kept for later calls.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exitStatus_.has_value();
      },
      deadline);
  if (exitStatus_) {
    // The process is gone, but its last lines may still be in the pipe:
    // Log() is complete once the reader has seen the end of it.
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, deadline, [&] { return logEnded_; });
  }
  return exitStatus_;
}

}  // namespace marram::cmd::testing
