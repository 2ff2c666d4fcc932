#pragma once

// Desktop notifications as a test sees them: a notification daemon on the
// test's session bus, and the Notify calls made to it.

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui_session.h"

namespace marram::desktop::testing {

// Notify calls seen on the session bus at `address` by a monitor connection.
class NotifyMonitor {
 public:
  struct Call {
    std::string App, Summary, Body;
    guint32 Replaces = 0;
  };

  explicit NotifyMonitor(const std::string& address);
  ~NotifyMonitor();
  NotifyMonitor(const NotifyMonitor&) = delete;
  NotifyMonitor& operator=(const NotifyMonitor&) = delete;

  bool Monitoring() const { return monitoring_; }
  std::vector<Call> Calls();

 private:
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self);

  GDBusConnection* connection_ = nullptr;
  bool monitoring_ = false;
  std::mutex mu_;
  std::vector<Call> calls_;
};

// notification-daemon on this process's session bus, replacing any other.
std::unique_ptr<Child> StartNotificationDaemon();

// Whether some program owns the notification service's bus name.
bool NotificationServiceRuns();

}  // namespace marram::desktop::testing
