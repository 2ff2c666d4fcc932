/*
 * Checks the text forms of durations, quoted strings and lists.
 */
#include "common/text_format.h"

#include <gtest/gtest.h>

namespace marram {
namespace {

using namespace std::chrono_literals;

TEST(TextFormat, Durations) {
  struct Case {
    std::chrono::nanoseconds in;
    const char* want;
  };
  // Zero units after the first are kept, as in 2h0m0s; below one second the unit changes instead,
  // so 1500us is 1.5ms.
  const Case cases[] = {
      {0s, "0s"},   {1500ms, "1.5s"},  {12s, "12s"},     {65s, "1m5s"},
      {3s, "3s"},   {7200s, "2h0m0s"}, {250ms, "250ms"}, {1h + 2min + 3s + 500ms, "1h2m3.5s"},
      {-2s, "-2s"}, {1500us, "1.5ms"}, {999ns, "999ns"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(c.in), c.want);
  }
}

TEST(TextFormat, QuoteEscapes) {
  EXPECT_EQ(Quote("usa"), "\"usa\"");
  EXPECT_EQ(Quote("http://localhost:8080/x?y=1"), "\"http://localhost:8080/x?y=1\"");
  EXPECT_EQ(Quote("a\"b\\c\n\x01"), R"("a\"b\\c\n\x01")");
  // The two bytes of é are valid UTF-8 and stay; the lone 0xff is not and is written as \xff.
  EXPECT_EQ(Quote("caf\xc3\xa9 \xff"), "\"caf\xc3\xa9 \\xff\"");
  EXPECT_EQ(Quote("\xe2\x80\xa8"), R"("\u2028")");
}

TEST(TextFormat, Lists) {
  EXPECT_EQ(FormatList({"COM3", "COM4"}), "[COM3 COM4]");
  EXPECT_EQ(FormatList({}), "[]");
  EXPECT_EQ(Join({"a", "b", "c"}, ", "), "a, b, c");
}

}  // namespace
}  // namespace marram
