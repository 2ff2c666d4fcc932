#pragma once

// Where the user's configuration lives, and the database's place in it.
// Backends: the XDG base directory rules on Linux (user_config_dir_xdg.cc),
// the roaming application data folder on Windows (user_config_dir_windows.cc).

#include <filesystem>
#include <string>

#include "cmd/marram-desktop/config.h"
#include "common/error.h"

namespace marram::cmd {

// Linux: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config;
// an error when neither can be had. Windows: the roaming application data
// folder (`env` unused). The directory need not exist.
Result<std::filesystem::path> UserConfigDir(const Environment& env);

// Creates `dir` and its missing parents (on Linux with mode 0755, less the
// umask); directories that exist are left as they are. True when `dir` is a
// directory afterwards.
bool MakeUserDirs(const std::filesystem::path& dir);

// "marram.sqlite" in the directory "marram-desktop" of the user's
// configuration directory, which is created (MakeUserDirs) if missing; the bare "marram.sqlite", relative to the
// working directory, when the configuration directory is unknown or cannot be created.
std::string defaultDBPath(const Environment& env);

}  // namespace marram::cmd
