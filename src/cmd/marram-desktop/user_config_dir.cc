#include "cmd/marram-desktop/user_config_dir.h"

namespace marram::cmd {

namespace {

constexpr std::string_view kAppDir = "marram-desktop";
constexpr std::string_view kDBFile = "marram.sqlite";

}  // namespace

std::string defaultDBPath(const Environment& env) {
  const auto base = UserConfigDir(env);
  if (!base) {
    return std::string(kDBFile);
  }
  const std::filesystem::path dir = *base / kAppDir;
  if (!MakeUserDirs(dir)) {
    return std::string(kDBFile);
  }
  // UTF-8 on every platform (the store opens paths in UTF-8), where
  // string() would give Windows' ANSI code page.
  const std::u8string path = (dir / kDBFile).u8string();
  return {path.begin(), path.end()};
}

}  // namespace marram::cmd
