/*
 * Shows notifications through libnotify and remembers the number the service gave each ID. The
 * methods share one lock and the initialized_ flag: Send fails while the flag is unset, and
 * repeated Initialize or Uninitialize calls do nothing more, so the destructor may follow an
 * explicit Uninitialize.
 */
#include "desktop/libnotify_notifier.h"

#include <libnotify/notify.h>

#include "desktop/gobject_ptr.h"

namespace marram::desktop {

namespace {

constexpr const char* kAppName = "Marram";
constexpr const char* kIcon = "network-wireless";

}  // namespace

LibnotifyNotifier::~LibnotifyNotifier() {
  Uninitialize();
}

Status LibnotifyNotifier::Initialize() {
  std::lock_guard lock(mu_);
  if (!initialized_ && !notify_init(kAppName)) {
    return Fail("libnotify could not be initialized");
  }
  initialized_ = true;
  return {};
}

Status LibnotifyNotifier::Send(const Notification& notification) {
  std::lock_guard lock(mu_);
  if (!initialized_) {
    return Fail("libnotify is not initialized");
  }
  GObjectPtr<NotifyNotification> shown(
      notify_notification_new(notification.Title.c_str(), notification.Body.c_str(), kIcon));
  // Presetting the number makes the service replace the earlier notification; an ID not sent
  // before gets a new one.
  if (const auto it = serviceIDs_.find(notification.ID); it != serviceIDs_.end()) {
    g_object_set(shown.get(), "id", it->second, nullptr);
  }
  GError* error = nullptr;
  if (!notify_notification_show(shown.get(), &error)) {
    // The text has to be taken before g_clear_error frees it.
    Error failure(error != nullptr ? error->message : "notification not shown");
    g_clear_error(&error);
    return Fail(std::move(failure));
  }
  int id = 0;
  // Read after showing, because the service assigns the number then.
  g_object_get(shown.get(), "id", &id, nullptr);
  serviceIDs_[notification.ID] = id;
  return {};
}

void LibnotifyNotifier::Uninitialize() {
  std::lock_guard lock(mu_);
  if (initialized_) {
    notify_uninit();
    initialized_ = false;
  }
}

}  // namespace marram::desktop
