#pragma once

// The desktop shell's central object: start-up and shutdown hooks of the
// window, the hardware-fallback question, incident notifications, the
// demo-mode restart, launch at login and the export to Wireshark. Its
// exported methods are bound into the dashboard page (bound_calls.h).
//
// Threads: the process entry configures the App (SetHardwareFallback,
// SetEngine) before the window runs. The hooks, the bound methods and the
// tray callbacks run on the window's thread. notifyIncident may be called
// from any thread at any moment.

#include <atomic>
#include <cstdint>
#include <string>

#include "common/error.h"
#include "desktop/autostart.h"
#include "desktop/launcher.h"
#include "desktop/notifier.h"
#include "desktop/shell_context.h"
#include "store/reader.h"

namespace marram::desktop {

inline constexpr std::string_view kNoHardwareNotice =
    "No sniffer hardware found — showing simulated demo data instead.";

// The platform services App uses; each must outlive it. A null notifier
// means no notifications.
struct AppServices {
  Notifier* Notifications = nullptr;
  Autostart& LaunchAtLogin;
  Launcher& Processes;
};

class App {
 public:
  explicit App(AppServices services);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The real-hardware start failed with `hardwareErr`: ask the operator at
  // start-up, and tell them that demo data is shown.
  void SetHardwareFallback(std::string hardwareErr);

  // The running engine's database (null when no engine runs) and whether it
  // runs on the simulated device.
  void SetEngine(store::Reader* db, bool isDemo);

  // Window hooks. startup keeps `ctx` until shutdown, which must be called
  // before `ctx` goes away; incidents are notified only in between.
  void startup(ShellContext& ctx);
  void shutdown(ShellContext& ctx);

  // Asks whether to carry on with demo data; "Quit" ends the application.
  void confirmDemoFallback();

  // One recorded incident. Thread-safe.
  void notifyIncident(const std::string& reason, const std::string& bssid, std::int64_t count);

  // Bound into the page.
  bool GetDemoMode() const { return isDemo_; }
  // Restarts the program in the other mode and quits this instance; nothing
  // happens when `demo` is the current mode.
  Status SetDemoMode(bool demo);
  Result<bool> GetLaunchAtLogin() { return getLaunchAtLogin(); }
  Status SetLaunchAtLogin(bool on) { return setLaunchAtLogin(on); }
  // Exports the stored capture to a new file in the temporary directory and
  // opens it in Wireshark (or the program associated with pcap files).
  Status RevealCaptureInWireshark();

  // Starts this executable again, not waiting for it, with this process's
  // environment in which MARRAM_DEMO is set to `demo` ("true"/"false").
  Status relaunchInMode(bool demo);
  Result<bool> getLaunchAtLogin();
  Status setLaunchAtLogin(bool on);

  // Window controls for the tray; nothing happens before startup.
  void showWindow();
  void quit();

 private:
  AppServices services_;
  std::atomic<ShellContext*> ctx_ = nullptr;
  store::Reader* db_ = nullptr;
  bool isDemo_ = false;
  std::string startupNotice_;
  bool needsHardwareConfirm_ = false;
  std::string hardwareErr_;
};

}  // namespace marram::desktop
