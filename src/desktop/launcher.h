#pragma once

// Starting other programs (and this one again).

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace marram::desktop {

class Launcher {
 public:
  virtual ~Launcher() = default;

  // The full path of the running executable.
  virtual Result<std::string> ExecutablePath() = 0;

  // This process's environment as "NAME=value" entries (on Windows with the
  // hidden entries of the drives' working directories, "=C:=C:\work").
  virtual std::vector<std::string> Environment() = 0;

  // Starts `program` (a path, or a name looked up on the executable search
  // path only; on Windows ".exe" is added to a name without extension) with
  // `args` and exactly the environment `env`, in the current working
  // directory, with its standard streams on the null device and none of this
  // process's other descriptors or handles, and does not wait for it. Fails
  // when the program cannot be started.
  virtual Status Start(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) = 0;

  // Runs `program` like Start with this process's environment and waits for
  // it; fails unless it exits with status 0.
  virtual Status Run(const std::string& program, const std::vector<std::string>& args) = 0;
};

// Processes of this system. A started program is detached (on Linux a new
// session, reparented away from this process, so it never becomes its
// zombie; on Windows a new process group without a console), so it outlives
// this one. Thread-safe.
class ProcessLauncher : public Launcher {
 public:
  Result<std::string> ExecutablePath() override;
  std::vector<std::string> Environment() override;
  Status Start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env) override;
  Status Run(const std::string& program, const std::vector<std::string>& args) override;
};

// Whether the environment entry `entry` ("NAME=value") sets the variable
// `name`, with names compared as the platform compares them: exactly on
// Linux, ignoring case on Windows.
bool DefinesVariable(std::string_view entry, std::string_view name);

}  // namespace marram::desktop
