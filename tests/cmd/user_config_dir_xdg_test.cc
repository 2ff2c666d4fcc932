// Where the database goes by default on Linux: the XDG configuration
// directory.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "cmd/marram-desktop/user_config_dir.h"
#include "fake_env.h"
#include "support/temp_dir.h"

namespace marram::cmd {
namespace {

using testing::fakeEnv;

// The process's file-creation mask (read by setting it and back).
mode_t currentUmask() {
  // The mask belongs to the whole process and is 0 until the next call restores it, so no other
  // thread should create files in between.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The cases share one temporary directory and run in order: "existing directory" relies on "home"
// having created the same path before it.
TEST(DefaultDBPathTest, LivesInTheUserConfigurationDirectory) {
  const marram::testing::TempDir dir;
  const std::string root = dir.Path().string();
  { std::ofstream(dir / "file") << "x"; }
  // The regular file made above serves "cannot be created": no directory can exist below a file,
  // so the lookup falls back to the bare file name.
  const struct {
    std::string name;
    std::map<std::string, std::string> vars;
    std::string want;
  } cases[] = {
      {"xdg",
       {{"XDG_CONFIG_HOME", root + "/xdg/deep"}, {"HOME", root + "/home"}},
       root + "/xdg/deep/marram-desktop/marram.sqlite"},
      {"home", {{"HOME", root + "/home"}}, root + "/home/.config/marram-desktop/marram.sqlite"},
      {"relative xdg is ignored",
       {{"XDG_CONFIG_HOME", "rel"}, {"HOME", root + "/home2"}},
       root + "/home2/.config/marram-desktop/marram.sqlite"},
      {"existing directory", {{"HOME", root + "/home"}}, root + "/home/.config/marram-desktop/marram.sqlite"},
      {"no directory known", {}, "marram.sqlite"},
      {"cannot be created", {{"XDG_CONFIG_HOME", root + "/file/below"}}, "marram.sqlite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = defaultDBPath(fakeEnv(c.vars));
    EXPECT_EQ(path, c.want);
    // The bare name is the fallback and has no directory of its own to check.
    if (path != "marram.sqlite") {
      const auto parent = std::filesystem::path(path).parent_path();
      EXPECT_TRUE(std::filesystem::is_directory(parent));
      struct stat info {};
      ASSERT_EQ(::stat(parent.c_str(), &info), 0);
      // Masking with 0777 drops the file type bits. With a umask of 027 the expected mode is 0750.
      EXPECT_EQ(info.st_mode & 0777U, 0755U & ~currentUmask());
    }
  }
}

}  // namespace
}  // namespace marram::cmd
