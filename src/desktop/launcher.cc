#include "desktop/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace marram::desktop {

namespace {

std::string errnoText(int err) {
  return std::generic_category().message(err);
}

// The executable that `program` names: itself when it holds a slash, else
// the first executable file of that name on PATH.
Result<std::string> resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return program;
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    const std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + program;
    std::error_code ec;
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec)) {
      return candidate;
    }
    if (colon == std::string_view::npos) {
      return Fail(Errorf("executable file {} not found in $PATH", program));
    }
    dirs.remove_prefix(colon + 1);
  }
}

// NULL-terminated argument vector over `items`, which must outlive it.
std::vector<char*> argv(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const std::string& item : items) {
    out.push_back(const_cast<char*>(item.c_str()));
  }
  out.push_back(nullptr);
  return out;
}

// In a child, between fork and exec: only async-signal-safe calls. Puts the
// standard streams on /dev/null, keeps `reportFd` (moved to descriptor 3,
// close-on-exec) and closes every other descriptor, so that nothing of this
// process (its listening socket, its database) is held by the new program.
// Unblocks every signal: this process blocks SIGINT and SIGTERM in all its
// threads to take them synchronously, and the new program would inherit that.
void prepareChild(int reportFd) {
  sigset_t none;
  ::sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::dup2(reportFd, 3);
  ::fcntl(3, F_SETFD, FD_CLOEXEC);
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(null, fd);
  }
  ::close_range(4, UINT_MAX, 0);
}

[[noreturn]] void reportAndExit(int err) {
  ::write(3, &err, sizeof err);
  ::_exit(127);
}

enum class Mode { kDetached, kWait };

// Forks and execs `path`; returns the child's pid in kWait mode (0 when
// detached, the grandchild then belongs to init), or the exec failure read
// back through a close-on-exec pipe.
Result<pid_t> spawn(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
                    Mode mode) {
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argValues = argv(all);
  std::vector<char*> envValues = argv(env);

  std::array<int, 2> report{};
  if (::pipe2(report.data(), O_CLOEXEC) != 0) {
    return Fail(errnoText(errno));
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Fail(errnoText(err));
  }
  if (pid == 0) {
    prepareChild(report[1]);
    if (mode == Mode::kDetached) {
      const pid_t grandchild = ::fork();
      if (grandchild < 0) {
        reportAndExit(errno);
      }
      if (grandchild > 0) {
        ::_exit(0);
      }
      ::setsid();
    }
    ::execve(argValues[0], argValues.data(), envValues.data());
    reportAndExit(errno);
  }
  ::close(report[1]);
  if (mode == Mode::kDetached) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  int err = 0;
  ssize_t n = 0;
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    if (mode == Mode::kWait) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    return Fail(errnoText(err));
  }
  return mode == Mode::kWait ? pid : 0;
}

}  // namespace

bool DefinesVariable(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

Result<std::string> ProcessLauncher::ExecutablePath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return Fail(ec.message());
  }
  return path.string();
}

std::vector<std::string> ProcessLauncher::Environment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    env.emplace_back(*entry);
  }
  return env;
}

Status ProcessLauncher::Start(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<std::string>& env) {
  auto path = resolve(program);
  if (!path) {
    return Fail(Wrap("start " + program, path.error()));
  }
  if (auto pid = spawn(*path, args, env, Mode::kDetached); !pid) {
    return Fail(Wrap("start " + program, pid.error()));
  }
  return {};
}

Status ProcessLauncher::Run(const std::string& program, const std::vector<std::string>& args) {
  auto path = resolve(program);
  if (!path) {
    return Fail(Wrap("run " + program, path.error()));
  }
  auto pid = spawn(*path, args, Environment(), Mode::kWait);
  if (!pid) {
    return Fail(Wrap("run " + program, pid.error()));
  }
  int status = 0;
  while (::waitpid(*pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return Fail(Errorf("run {}: {}", program, errnoText(errno)));
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return {};
  }
  if (WIFEXITED(status)) {
    return Fail(Errorf("run {}: exit status {}", program, WEXITSTATUS(status)));
  }
  return Fail(Errorf("run {}: killed by signal {}", program, WTERMSIG(status)));
}

}  // namespace marram::desktop
