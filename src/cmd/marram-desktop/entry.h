#pragma once

// The process entry: starts the capture engine, falling back to demo mode
// when the configured start fails and demo mode was not asked for; serves
// HTTP; hands over to the front end until the operator quits; then shuts
// down in this order: front end ended, HTTP server shut down (waiting at
// most 5 s for requests in progress), engine closed.

#include <cstdint>
#include <functional>
#include <string>

#include "api/exchange.h"
#include "cmd/marram-desktop/config.h"
#include "hostrun/host.h"
#include "store/records.h"

namespace marram::cmd {

// What the front end is told once the engine runs.
struct Session {
  hostrun::Host& Host;
  // The engine runs on the simulated device.
  bool IsDemo = false;
  // The configured start failed and demo mode was started instead; the
  // operator should be asked whether to go on with demo data.
  bool NeedsHardwareConfirm = false;
  std::string HardwareErr;
  // The port the HTTP server listens on (0 without one).
  std::uint16_t HTTPPort = 0;
};

// The part of the process that runs while the engine serves: the desktop
// shell (window and tray) or, headless, a wait for a termination signal.
class Frontend {
 public:
  virtual ~Frontend() = default;
  // Where the engine hands each recorded incident; empty for nowhere.
  // Asked once, before the engine starts.
  virtual std::function<void(const store::Incident&)> IncidentSink() { return {}; }
  // The handler the HTTP server serves: the engine's, or the front end's
  // own routes in front of it. Asked once, before the server starts; what
  // it returns must outlive Run.
  virtual api::Handler& Routes(api::Handler& engine) { return engine; }
  // Runs until the operator quits; ends whatever it started (the tray)
  // before returning. Called once, on the main thread.
  virtual void Run(const Session& session) = 0;
};

// The process's exit status: 0 after a normal end, 1 when neither the
// configured start nor the demo fallback works (logged as "start capture
// engine: <error>").
int RunProcess(const Config& config, Frontend& frontend);

}  // namespace marram::cmd
