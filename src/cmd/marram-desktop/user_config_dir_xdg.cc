#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "cmd/marram-desktop/user_config_dir.h"

namespace marram::cmd {

namespace fs = std::filesystem;

Result<fs::path> UserConfigDir(const Environment& env) {
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  if (const auto xdg = env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg);
  }
  if (const auto home = env("HOME"); home && !home->empty()) {
    return fs::path(*home) / ".config";
  }
  return Fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
}

bool MakeUserDirs(const fs::path& dir) {
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      return false;
    }
  }
  std::error_code ec;
  return fs::is_directory(dir, ec);
}

}  // namespace marram::cmd
