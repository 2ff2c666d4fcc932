// The process's configuration: each variable's parsing rule and the defaults.

#include "cmd/marram-desktop/config.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_env.h"

namespace marram::cmd {
namespace {

using testing::fakeEnv;

// No case below parses to this number, so a result of 8080 can only mean that the default was
// taken.
constexpr std::int64_t kFallback = 8080;

// The whole text must be a decimal with at most one sign: spaces, trailing letters and "+-1" all
// give the default. So does a number one past either end of the 64-bit range, which is not
// clamped: "-9223372036854775809" gives 8080, while "-9223372036854775808" still parses.
TEST(ConfigTest, IntegersParseWholeDecimalsOrTakeTheDefault) {
  const struct {
    // Nothing stands for a variable that is not set, which is a different case from one set to an
    // empty text.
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
    // An unset case needs an environment without the name; the "(unset)" text above only labels a
    // failure.
    const auto env = c.value ? fakeEnv({{"MARRAM_HTTP_PORT", *c.value}}) : fakeEnv({});
    EXPECT_EQ(envIntOr(env, "MARRAM_HTTP_PORT", kFallback), c.want);
  }
}

// Letter case is ignored but the whole text must match, so "y", "on" and " true" are false, as is
// every number tried other than 1.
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

// Empty pieces and spaces are kept, so a text with n commas gives n + 1 entries: "a,,b" gives
// three and "," gives two. The empty text is the exception, giving no entries instead of one empty
// entry.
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
  // The second argument is the database path used when MARRAM_DB gives none.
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

// Each value differs from that field's default, so a variable that is not read, or lands in
// another field, shows up as a mismatch.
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
  // The leading space survives: the path is taken as given, without trimming.
  EXPECT_EQ(config.DBPath, " /tmp/x.sqlite");
  EXPECT_EQ(config.HTTPAddr, "0.0.0.0");
  // Reading the configuration does not check ranges; a negative port is passed on as it is.
  EXPECT_EQ(config.HTTPPort, -3);
  EXPECT_EQ(config.Engine.Ports, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyACM1"}));
  EXPECT_EQ(config.Engine.Baud, 115200);
  EXPECT_TRUE(config.Engine.Demo);
  EXPECT_EQ(config.Engine.Channel, 0);
  EXPECT_EQ(config.Engine.Country, "usa");
  EXPECT_TRUE(config.Engine.Survey);
  EXPECT_EQ(config.Engine.SurveyDwellMs, 100);
  // A zero that was given counts as a value and does not bring back the default of 200000.
  EXPECT_EQ(config.Engine.MaxFrames, 0);

  // Empty texts take their defaults.
  const Config empty =
      ReadConfig(fakeEnv({{"MARRAM_DB", ""}, {"MARRAM_COUNTRY", ""}, {"MARRAM_HTTP_ADDR", ""}}), "/data/marram.sqlite");
  EXPECT_EQ(empty.DBPath, "/data/marram.sqlite");
  EXPECT_EQ(empty.Engine.Country, "US");
  EXPECT_EQ(empty.HTTPAddr, "127.0.0.1");
}

}  // namespace
}  // namespace marram::cmd
