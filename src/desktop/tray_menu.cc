/*
 * Builds the tray's menu as plain data and ties its callbacks to App. Small helpers fill in the
 * items, and a shared wrapper turns a setter that can fail into the toggle callback a checkbox
 * needs. The callbacks hold references to App and the steps also hold one to the tray, so both
 * must outlive them. The menu is assembled when the start step runs, which is when the check
 * states are read.
 */
#include "desktop/tray_menu.h"

#include "common/log.h"

namespace marram::desktop {

namespace {

TrayItem action(std::string title, std::string tooltip, std::function<void()> onClick) {
  TrayItem item;
  item.Title = std::move(title);
  item.Tooltip = std::move(tooltip);
  item.OnClick = std::move(onClick);
  return item;
}

TrayItem checkbox(std::string title, std::string tooltip, bool checked, std::function<bool(bool)> onToggle) {
  TrayItem item;
  item.ItemKind = TrayItem::Kind::kCheckbox;
  item.Title = std::move(title);
  item.Tooltip = std::move(tooltip);
  item.Checked = checked;
  item.OnToggle = std::move(onToggle);
  return item;
}

TrayItem separator() {
  TrayItem item;
  item.ItemKind = TrayItem::Kind::kSeparator;
  return item;
}

// A checkbox click: asks for the opposite of the check shown; on a failure
// logs "<failure>: <error>" and keeps the check.
std::function<bool(bool)> toggleSetting(std::function<Status(bool)> set, std::string_view failure) {
  // `failure` is kept as a view, so its text must outlive the menu; both callers pass string
  // literals. With the check shown as false, set(true) is called: success returns true, an error
  // returns false.
  return [set = std::move(set), failure](bool checked) {
    if (auto s = set(!checked); !s) {
      log::Printf("{}: {}", failure, s.error());
      return checked;
    }
    return !checked;
  };
}

}  // namespace

TrayMenu buildTrayMenu(App& app) {
  TrayMenu menu;
  menu.Tooltip = "Marram";
  menu.Items.push_back(action("Open Dashboard", "Show the main window", [&app] { app.showWindow(); }));
  menu.Items.push_back(
      action("Reveal Capture in Wireshark", "Export the current capture and open it in Wireshark", [&app] {
        if (auto s = app.RevealCaptureInWireshark(); !s) {
          log::Printf("tray: reveal in Wireshark failed: {}", s.error());
        }
      }));
  menu.Items.push_back(separator());

  // A failed read doesn't stop the menu: the box is shown unchecked, and a click on it then asks
  // to turn launching at login on.
  auto launchAtLogin = app.getLaunchAtLogin();
  if (!launchAtLogin) {
    log::Printf("tray: read launch-at-login state failed: {}", launchAtLogin.error());
  }
  menu.Items.push_back(checkbox(
      "Launch at Login", "Start Marram automatically when you log in", launchAtLogin.value_or(false),
      toggleSetting([&app](bool on) { return app.setLaunchAtLogin(on); }, "tray: set launch-at-login failed")));
  menu.Items.push_back(separator());
  menu.Items.push_back(
      checkbox("Demo Mode", "Show simulated data instead of a real radio (restarts the app)", app.GetDemoMode(),
               toggleSetting([&app](bool demo) { return app.SetDemoMode(demo); }, "tray: set demo mode failed")));
  menu.Items.push_back(separator());
  menu.Items.push_back(action("Quit", "Quit Marram", [&app] { app.quit(); }));
  return menu;
}

TraySteps setupTray(App& app, Tray& tray) {
  return {
      .Start =
          [&app, &tray] {
            if (auto s = tray.Start(buildTrayMenu(app)); !s) {
              log::Printf("tray: start failed: {}", s.error());
            }
          },
      .End = [&tray] { tray.End(); },
  };
}

}  // namespace marram::desktop
