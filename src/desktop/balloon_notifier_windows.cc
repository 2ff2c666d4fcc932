#include "desktop/balloon_notifier_windows.h"

namespace marram::desktop {

Status BalloonNotifier::Initialize() {
  const std::scoped_lock lock(mu_);
  initialized_ = true;
  return {};
}

Status BalloonNotifier::Send(const Notification& notification) {
  const std::scoped_lock lock(mu_);
  if (!initialized_) {
    return Fail("notifications are not initialized");
  }
  if (const Status shown = icon_.EnsureShown(); !shown) {
    return shown;
  }
  // One balloon per icon: a new notification replaces the one shown, whatever
  // its ID.
  return icon_.Balloon(notification.Title, notification.Body);
}

void BalloonNotifier::Uninitialize() {
  const std::scoped_lock lock(mu_);
  initialized_ = false;
}

}  // namespace marram::desktop
