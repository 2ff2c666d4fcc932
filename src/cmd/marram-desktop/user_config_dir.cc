#include "cmd/marram-desktop/user_config_dir.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace marram::cmd {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAppDir = "marram-desktop";
constexpr std::string_view kDBFile = "marram.sqlite";

// Creates `dir` and its missing parents with mode 0755 (less the umask);
// directories that exist are left as they are.
bool makeDirs(const fs::path& dir) {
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

}  // namespace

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

std::string defaultDBPath(const Environment& env) {
  const auto base = UserConfigDir(env);
  if (!base) {
    return std::string(kDBFile);
  }
  const fs::path dir = *base / kAppDir;
  if (!makeDirs(dir)) {
    return std::string(kDBFile);
  }
  return (dir / kDBFile).string();
}

}  // namespace marram::cmd
