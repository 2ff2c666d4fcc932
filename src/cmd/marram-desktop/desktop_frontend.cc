#include "cmd/marram-desktop/desktop_frontend.h"

#include <stop_token>
#include <thread>
#include <utility>

#include "common/log.h"
#include "desktop/tray_menu.h"

namespace marram::cmd {

DesktopFrontend::DesktopFrontend(desktop::Gui& gui, const TerminationSignals& signals)
    : gui_(gui),
      signals_(signals),
      app_(desktop::AppServices{
          .Notifications = &gui.Notifications(), .LaunchAtLogin = *autostart_, .Processes = launcher_}) {}

// The sink captures this, so the front end must outlive the engine that calls it.
std::function<void(const store::Incident&)> DesktopFrontend::IncidentSink() {
  return
      [this](const store::Incident& incident) { app_.notifyIncident(incident.Reason, incident.BSSID, incident.Count); };
}

api::Handler& DesktopFrontend::Routes(api::Handler& engine) {
  return bridge_.InFrontOf(engine);
}

void DesktopFrontend::Run(const Session& session) {
  if (session.NeedsHardwareConfirm) {
    app_.SetHardwareFallback(session.HardwareErr);
  }
  app_.SetEngine(&session.Host.Store().Read(), session.IsDemo);

  const std::jthread signalWatch([this](std::stop_token stop) {
    if (signals_.Wait(std::move(stop))) {
      log::Line("shutting down");
      gui_.Quit();
    }
  });
  const desktop::TraySteps tray = desktop::setupTray(app_, gui_.SystemTray());
  tray.Start();
  if (const Status shown = gui_.RunWindow(app_, session.HTTPPort, bridge_); !shown) {
    log::Printf("window: {}", shown.error());
  }
  tray.End();
}

}  // namespace marram::cmd
