#include "host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include "support/wait.h"

namespace marram::cmd::testing {

HostProcess::HostProcess(const std::vector<std::string>& env) {
  std::array<int, 2> pipe{};
  if (::pipe2(pipe.data(), O_CLOEXEC) != 0) {
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  std::vector<char*> envp;
  for (const std::string& entry : env) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);
  std::string path = MARRAM_DESKTOP_PATH;
  std::array<char*, 2> argv = {path.data(), nullptr};
  if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  reader_ = std::jthread([this, fd = pipe[0]] { readLog(fd); });
}

HostProcess::~HostProcess() {
  if (pid_ > 0 && !exitStatus_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void HostProcess::readLog(int fd) {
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
