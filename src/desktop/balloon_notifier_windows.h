#pragma once

// Notifications on Windows: balloons of the notification icon, which
// Windows 10 and 11 show as toasts.

#include <mutex>

#include "desktop/notifier.h"
#include "desktop/notify_icon_windows.h"

namespace marram::desktop {

class BalloonNotifier final : public Notifier {
 public:
  // `icon` must outlive the notifier.
  explicit BalloonNotifier(NotifyIcon& icon) : icon_(icon) {}

  Status Initialize() override;
  // Shows the icon first when the tray has not.
  Status Send(const Notification& notification) override;
  void Uninitialize() override;

 private:
  NotifyIcon& icon_;
  std::mutex mu_;
  bool initialized_ = false;
};

}  // namespace marram::desktop
