#pragma once

// The tray icon through Ayatana AppIndicator (a StatusNotifierItem with its
// menu exported on the session bus).

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "desktop/gobject_ptr.h"
#include "desktop/tray.h"

// NOLINTNEXTLINE(modernize-use-using,bugprone-reserved-identifier): the C library's own declaration
typedef struct _AppIndicator AppIndicator;

namespace marram::desktop {

// Used on the GTK thread only; callbacks run there.
class AppIndicatorTray final : public Tray {
 public:
  AppIndicatorTray();
  ~AppIndicatorTray() override;
  AppIndicatorTray(const AppIndicatorTray&) = delete;
  AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;
  Status Start(TrayMenu menu) override;
  void End() override;

  // One menu item and what its signal handler needs (defined in the source).
  struct Entry;

 private:
  TrayMenu menu_;
  std::vector<std::unique_ptr<Entry>> entries_;  // what each item's signal handler receives
  GObjectPtr<AppIndicator> indicator_;
  GObjectPtr<GtkWidget> gtkMenu_;
};

}  // namespace marram::desktop
