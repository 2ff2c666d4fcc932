#pragma once

// Desktop (toast) notifications.

#include <string>

#include "common/error.h"

namespace marram::desktop {

struct Notification {
  // Notifications sent with the same ID replace one another on screen.
  std::string ID;
  std::string Title;
  std::string Body;
};

// The notification service. Thread-safe: Send may be called from any thread,
// also concurrently with Initialize and Uninitialize.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual Status Initialize() = 0;
  virtual Status Send(const Notification& notification) = 0;
  virtual void Uninitialize() = 0;
};

}  // namespace marram::desktop
