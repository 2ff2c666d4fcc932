#pragma once

// The graphical side of the shell: the window with the dashboard, the tray
// icon and the notification service, on the user's display.

#include <cstdint>
#include <memory>

#include "common/error.h"
#include "desktop/app.h"
#include "desktop/desktop_bridge.h"
#include "desktop/notifier.h"
#include "desktop/tray.h"

namespace marram::desktop {

// One per process, used from the thread that opened it (the main thread),
// except Notifications, which any thread may use. Must outlive every user of
// its notifier and tray (the App, the engine that reports incidents).
class Gui {
 public:
  // Connects to the display. Fails when there is none, and in a build
  // without the desktop shell.
  static Result<std::unique_ptr<Gui>> Open();

  virtual ~Gui() = default;

  virtual Notifier& Notifications() = 0;
  virtual Tray& SystemTray() = 0;

  // Runs the window until the application quits. It shows the dashboard at
  // http://localhost:<httpPort>/, whose page reaches `app` through
  // window.marram.App: bindings injected into a web view of the shell's own,
  // or the desktop `bridge` (served on that port) for a browser window,
  // which this attaches while the window runs. Calls app.startup once the
  // window's loop runs and app.shutdown when the loop ends. Closing the
  // window only hides it. Call once.
  virtual Status RunWindow(App& app, std::int64_t httpPort, DesktopBridge& bridge) = 0;

  // Ends RunWindow from any thread, dismissing an open question with its
  // cancel choice; called before the loop runs, it ends the loop as soon as
  // it starts.
  virtual void Quit() = 0;
};

}  // namespace marram::desktop
