/*
 * Checks the tray menu built from an App whose autostart, process launcher, window shell and tray
 * are fakes. A test sets a fake's state or failure text, builds the menu, then calls the items'
 * OnClick and OnToggle callbacks directly and reads the effect back from the fakes and the
 * captured log. Failed actions are expected as log lines starting with "tray: ", so the log is
 * checked as closely as the fakes.
 */
#include "desktop/tray_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes.h"
#include "support/log_capture.h"

namespace marram::desktop {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using namespace testing;  // the fakes
using marram::testing::LogCapture;

using Kind = TrayItem::Kind;

class TrayMenuTest : public ::testing::Test {
 protected:
  // Returns a reference into `menu.Items`, so the menu must outlive it. An unknown title fails the
  // test without stopping it, and the first item stands in for the missing one.
  const TrayItem& item(const TrayMenu& menu, const std::string& title) {
    for (const TrayItem& i : menu.Items) {
      if (i.Title == title) {
        return i;
      }
    }
    ADD_FAILURE() << "no item " << title;
    return menu.Items.front();
  }

  // Declared before `app_`, whose initializer uses both fakes; members are destroyed in reverse
  // order, so they also outlive it.
  FakeAutostart autostart_;
  FakeLauncher launcher_;
  App app_{AppServices{.LaunchAtLogin = autostart_, .Processes = launcher_}};
  FakeShell shell_;
  LogCapture log_;
};

TEST_F(TrayMenuTest, ItemsInOrderWithTheirTooltipsAndChecks) {
  autostart_.enabled = true;
  app_.SetEngine(nullptr, true);
  const TrayMenu menu = buildTrayMenu(app_);
  EXPECT_EQ(menu.Tooltip, "Marram");
  std::vector<std::tuple<Kind, std::string, std::string, bool>> shown;
  shown.reserve(menu.Items.size());
  for (const TrayItem& i : menu.Items) {
    shown.emplace_back(i.ItemKind, i.Title, i.Tooltip, i.Checked);
  }
  using T = std::tuple<Kind, std::string, std::string, bool>;
  // Comparing whole tuples pins order, texts and checks in one go. The eight entries, three of
  // them separators, are the same eight that the tray test below counts.
  EXPECT_THAT(
      shown,
      ElementsAre(
          T{Kind::kAction, "Open Dashboard", "Show the main window", false},
          T{Kind::kAction, "Reveal Capture in Wireshark", "Export the current capture and open it in Wireshark", false},
          T{Kind::kSeparator, "", "", false},
          T{Kind::kCheckbox, "Launch at Login", "Start Marram automatically when you log in", true},
          T{Kind::kSeparator, "", "", false},
          T{Kind::kCheckbox, "Demo Mode", "Show simulated data instead of a real radio (restarts the app)", true},
          T{Kind::kSeparator, "", "", false}, T{Kind::kAction, "Quit", "Quit Marram", false}));
}

TEST_F(TrayMenuTest, UnreadableLaunchAtLoginIsLoggedAndShownOff) {
  autostart_.readFailure = "permission denied";
  const TrayMenu menu = buildTrayMenu(app_);
  EXPECT_FALSE(item(menu, "Launch at Login").Checked);
  EXPECT_EQ(log_.Count("tray: read launch-at-login state failed: permission denied"), 1);
}

TEST_F(TrayMenuTest, LaunchAtLoginToggleFlipsOnlyOnSuccess) {
  const TrayMenu menu = buildTrayMenu(app_);
  const TrayItem& launch = item(menu, "Launch at Login");
  // OnToggle takes the check as it is now and returns the one to show next: false gives true once
  // autostart is enabled.
  EXPECT_TRUE(launch.OnToggle(false));
  EXPECT_TRUE(autostart_.enabled);
  EXPECT_FALSE(launch.OnToggle(true));
  EXPECT_FALSE(autostart_.enabled);

  // With the write refused, the value passed in comes back unchanged, so the check never claims a
  // state that was not set.
  autostart_.writeFailure = "read-only file system";
  EXPECT_FALSE(launch.OnToggle(false)) << "check kept";
  EXPECT_EQ(log_.Count("tray: set launch-at-login failed: read-only file system"), 1);
}

TEST_F(TrayMenuTest, DemoModeToggleRelaunchesOrKeepsItsCheck) {
  app_.startup(shell_);
  const TrayMenu menu = buildTrayMenu(app_);
  const TrayItem& demo = item(menu, "Demo Mode");

  launcher_.startFailure = "start /opt/marram/marram-desktop: No such file or directory";
  EXPECT_FALSE(demo.OnToggle(false));
  EXPECT_EQ(log_.Count("tray: set demo mode failed: relaunch: start /opt/marram/marram-desktop: No such file or "
                       "directory"),
            1);
  // A relaunch that fails must not quit, or the user would be left with no running app.
  EXPECT_EQ(shell_.quits, 0);

  launcher_.startFailure.clear();
  EXPECT_TRUE(demo.OnToggle(false));
  // The new process learns the mode from its environment; the check relies on the variable being
  // the last entry.
  EXPECT_EQ(launcher_.started.back().Env.back(), "MARRAM_DEMO=true");
  EXPECT_EQ(shell_.quits, 1);
}

TEST_F(TrayMenuTest, ActionsReachTheWindowOnceItRuns) {
  // Built before startup and used again after it: the callbacks must find the shell at click time,
  // not when the menu is built.
  const TrayMenu menu = buildTrayMenu(app_);
  item(menu, "Open Dashboard").OnClick();
  item(menu, "Quit").OnClick();
  EXPECT_EQ(shell_.shows + shell_.quits, 0) << "before startup";

  app_.startup(shell_);
  item(menu, "Open Dashboard").OnClick();
  item(menu, "Quit").OnClick();
  EXPECT_EQ(shell_.shows, 1);
  EXPECT_EQ(shell_.quits, 1);

  item(menu, "Reveal Capture in Wireshark").OnClick();
  EXPECT_EQ(log_.Count("tray: reveal in Wireshark failed: capture engine not running"), 1);
}

TEST_F(TrayMenuTest, StepsStartAndEndTheTray) {
  FakeTray tray;
  const TraySteps steps = setupTray(app_, tray);
  EXPECT_EQ(tray.starts, 0) << "nothing happens before the start step";
  steps.Start();
  EXPECT_THAT(tray.menu.Items, SizeIs(8));
  steps.End();
  EXPECT_EQ(tray.ends, 1);
  // Has to come before the failing start below, which adds a line to the log.
  EXPECT_THAT(log_.Lines(), IsEmpty());

  tray.startFailure = "no status notifier host";
  steps.Start();
  EXPECT_EQ(log_.Count("tray: start failed: no status notifier host"), 1);
}

}  // namespace
}  // namespace marram::desktop
