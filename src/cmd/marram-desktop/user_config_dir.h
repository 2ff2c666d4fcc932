#pragma once

// Where the user's configuration lives, and the database's place in it.
// Linux backend: the XDG base directory rules.

#include <filesystem>
#include <string>

#include "cmd/marram-desktop/config.h"
#include "common/error.h"

namespace marram::cmd {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; an
// error when neither can be had. The directory need not exist.
Result<std::filesystem::path> UserConfigDir(const Environment& env);

// "marram.sqlite" in the directory "marram-desktop" of the user's
// configuration directory, which is created (with its parents, mode 0755)
// if missing; the bare "marram.sqlite", relative to the working directory,
// when the configuration directory is unknown or cannot be created.
std::string defaultDBPath(const Environment& env);

}  // namespace marram::cmd
