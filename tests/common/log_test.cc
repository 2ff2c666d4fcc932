/*
 * Checks the form of a log line on standard error and the helper that collects lines for other
 * tests.
 */
#include "common/log.h"

#include <regex>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace marram {
namespace {

TEST(Log, LinesStartWithDateAndTime) {
  ::testing::internal::CaptureStderr();
  log::Printf("WARNING: {} {}", "radio", 3);
  const std::string written = ::testing::internal::GetCapturedStderr();
  // regex_match must cover the whole text, so anything written besides this one line fails.
  EXPECT_TRUE(std::regex_match(written, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} WARNING: radio 3\n)")))
      << written;
}

TEST(Log, CaptureSeesLinesWhileAlive) {
  testing::LogCapture capture;
  log::Line("first");
  log::Line("second line");
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"first", "second line"}));
  // Only "second line" contains the word.
  EXPECT_EQ(capture.Count("line"), 1);
}

}  // namespace
}  // namespace marram
