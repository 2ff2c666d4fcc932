// Where the database goes by default on Windows: the roaming application
// data folder.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "cmd/marram-desktop/user_config_dir.h"
#include "fake_env.h"

namespace marram::cmd {
namespace {

namespace fs = std::filesystem;

TEST(DefaultDBPathTest, LivesInTheRoamingApplicationDataFolder) {
  // The system names the same folder in %APPDATA%; the environment given to
  // the lookup is not consulted.
  const char* appData = std::getenv("APPDATA");  // NOLINT(concurrency-mt-unsafe)
  ASSERT_NE(appData, nullptr);
  const auto dir = UserConfigDir(testing::fakeEnv({{"APPDATA", "C:\\elsewhere"}}));
  ASSERT_TRUE(dir) << dir.error().Message();
  EXPECT_TRUE(fs::equivalent(*dir, appData));

  const fs::path path = defaultDBPath(testing::fakeEnv({}));
  EXPECT_EQ(path.filename(), "marram.sqlite");
  EXPECT_EQ(path.parent_path().filename(), "marram-desktop");
  EXPECT_TRUE(fs::equivalent(path.parent_path().parent_path(), appData));
  EXPECT_TRUE(fs::is_directory(path.parent_path()));
}

}  // namespace
}  // namespace marram::cmd
