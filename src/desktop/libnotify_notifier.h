#pragma once

// Notifications through libnotify (the freedesktop notification service on
// the session bus).

#include <map>
#include <mutex>
#include <string>

#include "desktop/notifier.h"

namespace marram::desktop {

// Thread-safe: one lock around every libnotify call. A notification sent
// again with the same ID replaces the one the service shows for it.
class LibnotifyNotifier final : public Notifier {
 public:
  ~LibnotifyNotifier() override;
  Status Initialize() override;
  Status Send(const Notification& notification) override;
  void Uninitialize() override;

 private:
  std::mutex mu_;
  bool initialized_ = false;
  // The service's number for each ID sent, to replace it on the next send.
  std::map<std::string, int, std::less<>> serviceIDs_;
};

}  // namespace marram::desktop
