// The shell on GTK: WebKitGTK window, AppIndicator tray, libnotify.

#include <gtk/gtk.h>

#include "desktop/appindicator_tray.h"
#include "desktop/gui.h"
#include "desktop/libnotify_notifier.h"
#include "desktop/webkit_window.h"

namespace marram::desktop {

namespace {

class GtkGui final : public Gui {
 public:
  Notifier& Notifications() override { return notifier_; }
  Tray& SystemTray() override { return tray_; }
  // The web view has the bindings; the bridge stays detached.
  Status RunWindow(App& app, std::int64_t httpPort, DesktopBridge& /*bridge*/) override {
    return WebKitWindow(app, httpPort).Run();
  }
  void Quit() override { QuitWindowLoop(); }

 private:
  LibnotifyNotifier notifier_;
  AppIndicatorTray tray_;
};

}  // namespace

Result<std::unique_ptr<Gui>> Gui::Open() {
  // Reports a missing display by returning false, where gtk_init would end the process. It
  // precedes the construction of the tray.
  if (!gtk_init_check(nullptr, nullptr)) {
    return Fail("no display to open");
  }
  return std::make_unique<GtkGui>();
}

}  // namespace marram::desktop
