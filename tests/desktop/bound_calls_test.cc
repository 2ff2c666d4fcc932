/*
 * Sends JSON call messages to CallBound, with an App built on fakes, and compares each answer with
 * a table of expected texts. The rows share one App and run in order, so what a setter changes is
 * seen by later rows. After the loop the test reads what the fakes recorded and then makes the
 * autostart read fail.
 */
#include "desktop/bound_calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.h"

namespace marram::desktop {
namespace {

using namespace testing;  // the fakes

TEST(BoundCallsTest, CallsAnswerWithJsonOrTheErrorText) {
  FakeAutostart autostart;
  FakeLauncher launcher;
  App app(AppServices{.LaunchAtLogin = autostart, .Processes = launcher});
  app.SetEngine(nullptr, true);

  struct Case {
    std::string message;
    std::string result;  // JSON text, or the error after "error: "
  };
  // Order matters: the third row turns launch at login on, so the same query gives false in the
  // second row and true in the fourth. The fourth also leaves out args, which counts as an empty
  // list.
  const Case cases[] = {
      {R"({"method":"GetDemoMode","args":[]})", "true"},
      {R"({"method":"GetLaunchAtLogin","args":[]})", "false"},
      {R"({"method":"SetLaunchAtLogin","args":[true]})", "null"},
      {R"({"method":"GetLaunchAtLogin"})", "true"},
      {R"({"method":"SetDemoMode","args":[true]})", "null"},
      {R"({"method":"RevealCaptureInWireshark","args":[]})", "error: capture engine not running"},
      {R"({"method":"SetDemoMode","args":["yes"]})", "error: SetDemoMode takes one boolean"},
      {R"({"method":"SetLaunchAtLogin","args":[]})", "error: SetLaunchAtLogin takes one boolean"},
      {R"({"method":"GetDemoMode","args":[1]})", "error: GetDemoMode takes no arguments"},
      {R"({"method":"Quit","args":[]})", "error: unknown method \"Quit\""},
      {R"({"method":7})", "error: malformed call"},
      {"not json", "error: malformed call"},
  };
  for (const Case& c : cases) {
    const auto result = CallBound(app, c.message);
    EXPECT_EQ(result ? *result : "error: " + result.error().Message(), c.result) << c.message;
  }
  EXPECT_EQ(autostart.registered, launcher.executable);
  EXPECT_THAT(launcher.started, ::testing::IsEmpty()) << "demo already on: no relaunch";

  // Set after the table, because a non-empty readFailure makes Enabled() fail from here on.
  autostart.readFailure = "permission denied";
  const auto failed = CallBound(app, R"({"method":"GetLaunchAtLogin","args":[]})");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "permission denied");
}

}  // namespace
}  // namespace marram::desktop
