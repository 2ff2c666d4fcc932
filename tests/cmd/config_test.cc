// The process's configuration: each variable's parsing rule, the defaults,
// and where the database goes by default.

#include "cmd/marram-desktop/config.h"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/marram-desktop/user_config_dir.h"
#include "support/temp_dir.h"

namespace marram::cmd {
namespace {

// An environment holding exactly `vars`.
Environment fakeEnv(std::map<std::string, std::string> vars) {
  // The closure owns the map, so the environment can outlive the call that made it. An absent name
  // gives nullopt, while a name set to an empty text gives that text, a difference the tests below
  // rely on.
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) {
      return std::nullopt;
    }
    return it->second;
  };
}

constexpr std::int64_t kFallback = 8080;

// The process's file-creation mask (read by setting it and back).
mode_t currentUmask() {
  // The mask is zero between the two calls, and it belongs to the whole process, so no other
  // thread should be creating files meanwhile.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The whole text must be one decimal number that fits 64 bits. Spaces, trailing letters and a
// second sign lead to the default, while a single leading plus is accepted. 9223372036854775808 is
// one above the largest value and falls back; -9223372036854775808 is the smallest and is kept.
TEST(ConfigTest, IntegersParseWholeDecimalsOrTakeTheDefault) {
  const struct {
    std::optional<std::string> value;
    std::int64_t want;
  } cases[] = {
      {std::nullopt, kFallback},
      {"", kFallback},
      {"abc", kFallback},
      {"80x", kFallback},
      {" 80", kFallback},
      {"80 ", kFallback},
      {"1.5", kFallback},
      {"9223372036854775808", kFallback},
      {"-9223372036854775809", kFallback},
      {"+-1", kFallback},
      {"9090", 9090},
      {"+9090", 9090},
      {"0", 0},
      {"-1", -1},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    // An unset variable is left out of the map instead of being stored as empty, so both ways of
    // having no value are tried.
    const auto env = c.value ? fakeEnv({{"MARRAM_HTTP_PORT", *c.value}}) : fakeEnv({});
    EXPECT_EQ(envIntOr(env, "MARRAM_HTTP_PORT", kFallback), c.want);
  }
}

// Only the three words count, in any case, and nothing is trimmed: " true" with its leading space
// is false, as are "on" and "y".
TEST(ConfigTest, BooleansAreOneTrueOrYesInAnyCase) {
  const struct {
    std::optional<std::string> value;
    bool want;
  } cases[] = {
      {"1", true},           {"true", true},   {"TRUE", true},   {"Yes", true}, {"yEs", true},
      {std::nullopt, false}, {"", false},      {"on", false},    {"2", false},  {"y", false},
      {"0", false},          {" true", false}, {"true ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    const auto env = c.value ? fakeEnv({{"MARRAM_DEMO", *c.value}}) : fakeEnv({});
    EXPECT_EQ(envBool(env, "MARRAM_DEMO"), c.want);
  }
}

// A text with n commas gives n + 1 entries, empty ones included, so "," gives two. The empty text
// is the exception and gives none. Spaces stay, so "COM3, COM4" yields " COM4" with its leading
// space.
TEST(ConfigTest, PortListIsSplitAtEveryCommaAsItIs) {
  const struct {
    std::string value;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"/dev/ttyACM0", {"/dev/ttyACM0"}},
      {"COM3,COM4", {"COM3", "COM4"}},
      {"COM3, COM4", {"COM3", " COM4"}},
      {"a,,b", {"a", "", "b"}},
      {",", {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(splitPorts(c.value), c.want);
  }
}

TEST(ConfigTest, DefaultsWithNoVariables) {
  const Config config = ReadConfig(fakeEnv({}), "/data/marram.sqlite");
  EXPECT_EQ(config.DBPath, "/data/marram.sqlite");
  EXPECT_EQ(config.HTTPAddr, "127.0.0.1");
  EXPECT_EQ(config.HTTPPort, 8080);
  EXPECT_TRUE(config.Engine.Ports.empty());
  EXPECT_EQ(config.Engine.Baud, 921600);
  EXPECT_FALSE(config.Engine.Demo);
  EXPECT_EQ(config.Engine.Channel, 6);
  EXPECT_EQ(config.Engine.Country, "US");
  EXPECT_FALSE(config.Engine.Survey);
  EXPECT_EQ(config.Engine.SurveyDwellMs, 250);
  EXPECT_EQ(config.Engine.MaxFrames, 200000);
}

// Each value differs from its default, so a variable that is not wired to its field shows up.
// Several also pin down that reading does no range or format check: port -3, channel 0, country
// "usa" and a path with a leading space all arrive unchanged.
TEST(ConfigTest, EveryVariableReachesItsField) {
  const Config config = ReadConfig(fakeEnv({{"MARRAM_DB", " /tmp/x.sqlite"},
                                            {"MARRAM_HTTP_ADDR", "0.0.0.0"},
                                            {"MARRAM_HTTP_PORT", "-3"},
                                            {"MARRAM_PORT", "/dev/ttyACM0,/dev/ttyACM1"},
                                            {"MARRAM_BAUD", "115200"},
                                            {"MARRAM_DEMO", "Yes"},
                                            {"MARRAM_CHANNEL", "0"},
                                            {"MARRAM_COUNTRY", "usa"},
                                            {"MARRAM_SURVEY", "TRUE"},
                                            {"MARRAM_SURVEY_DWELL_MS", "100"},
                                            {"MARRAM_MAX_FRAMES", "0"}}),
                                   "/data/marram.sqlite");
  EXPECT_EQ(config.DBPath, " /tmp/x.sqlite");
  EXPECT_EQ(config.HTTPAddr, "0.0.0.0");
  EXPECT_EQ(config.HTTPPort, -3);
  EXPECT_EQ(config.Engine.Ports, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM1"}));
  EXPECT_EQ(config.Engine.Baud, 115200);
  EXPECT_TRUE(config.Engine.Demo);
  EXPECT_EQ(config.Engine.Channel, 0);
  EXPECT_EQ(config.Engine.Country, "usa");
  EXPECT_TRUE(config.Engine.Survey);
  EXPECT_EQ(config.Engine.SurveyDwellMs, 100);
  EXPECT_EQ(config.Engine.MaxFrames, 0);

  // Empty texts take their defaults.
  const Config empty =
      ReadConfig(fakeEnv({{"MARRAM_DB", ""}, {"MARRAM_COUNTRY", ""}, {"MARRAM_HTTP_ADDR", ""}}), "/data/marram.sqlite");
  EXPECT_EQ(empty.DBPath, "/data/marram.sqlite");
  EXPECT_EQ(empty.Engine.Country, "US");
  EXPECT_EQ(empty.HTTPAddr, "127.0.0.1");
}

// The rows share one temporary directory and depend on their order: "existing directory" repeats
// the path that "home" has just created. In the last row a regular file stands where a parent
// directory would be needed, so creation fails and the bare file name is used.
TEST(DefaultDBPathTest, LivesInTheUserConfigurationDirectory) {
  const marram::testing::TempDir dir;
  const std::string root = dir.Path().string();
  { std::ofstream(dir / "file") << "x"; }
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
    // The bare name is the fallback in the current directory, so there is no created parent to
    // inspect.
    if (path != "marram.sqlite") {
      const auto parent = std::filesystem::path(path).parent_path();
      EXPECT_TRUE(std::filesystem::is_directory(parent));
      struct stat info {};
      ASSERT_EQ(::stat(parent.c_str(), &info), 0);
      // The directory is asked for with 0755 and the process's mask takes bits away: 0755 under a
      // mask of 022, 0700 under 077. The 0777 drops the file-type bits that st_mode also holds.
      EXPECT_EQ(info.st_mode & 0777U, 0755U & ~currentUmask());
    }
  }
}

}  // namespace
}  // namespace marram::cmd
