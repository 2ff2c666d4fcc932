#pragma once

// The front end on a display: the window with the dashboard and the tray
// icon, with notifications for incidents, and the desktop bridge through
// which a browser window's page reaches the shell. SIGINT and SIGTERM quit
// it as the tray's "Quit" does.

#include <memory>

#include "cmd/marram-desktop/entry.h"
#include "cmd/marram-desktop/termination_signals.h"
#include "desktop/app.h"
#include "desktop/autostart.h"
#include "desktop/desktop_bridge.h"
#include "desktop/gui.h"
#include "desktop/launcher.h"

namespace marram::cmd {

class DesktopFrontend final : public Frontend {
 public:
  // `gui` must outlive the engine (it notifies incidents).
  DesktopFrontend(desktop::Gui& gui, const TerminationSignals& signals);

  std::function<void(const store::Incident&)> IncidentSink() override;
  // The desktop bridge in front of the engine.
  api::Handler& Routes(api::Handler& engine) override;
  void Run(const Session& session) override;

 private:
  desktop::Gui& gui_;
  const TerminationSignals& signals_;
  std::unique_ptr<desktop::Autostart> autostart_ = desktop::UserAutostart();
  desktop::ProcessLauncher launcher_;
  desktop::App app_;
  desktop::DesktopBridge bridge_{desktop::NewBridgeToken()};
};

}  // namespace marram::cmd
