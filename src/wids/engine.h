#pragma once

// The alert engine: folds every recorded incident into an Alert keyed by
// reason and BSSID, lets the operator acknowledge or resolve alerts, resolves
// alerts that stayed quiet for more than 300 s, and answers the status query
// that joins the alerts with the radios' health. Lives in memory only, and
// keeps at most kMaxResolvedAlerts resolved alerts.
//
// Thread-safe: every operation holds the engine's one lock for its whole run
// and hands out copies; events are published after the lock is released.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/publisher.h"
#include "radios/radio.h"
#include "store/records.h"
#include "wids/alert.h"
#include "wids/health.h"

namespace marram::wids {

// An alert not hit by an incident for longer than this resolves itself.
inline constexpr double kAutoResolveS = 300.0;

// Resolved alerts kept: the most recently seen. Under a long flood of forged
// addresses the detectors still let a few findings a minute through, each
// of which would otherwise stay for the life of the process.
inline constexpr std::size_t kMaxResolvedAlerts = 1000;

class Engine {
 public:
  // `pub` receives a "wids_alert" event carrying the Alert after every change
  // made by Observe, Ack or Resolve; it may be null, and must outlive the
  // engine otherwise.
  explicit Engine(Publisher* pub);

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Folds an incident in: the alert of its reason and BSSID is created or
  // reopened, its count raised and its LastSeen set to the incident's time.
  void Observe(const store::Incident& incident);

  // Every alert, resolved ones included, newest LastSeen first, after
  // resolving the quiet ones as of `now` (host time, seconds).
  std::vector<Alert> List(double now);

  // Acknowledges or resolves the alert `id`. Fails when there is no such
  // alert or it is resolved (also when it resolved itself as of `now`).
  Result<Alert> Ack(std::string_view id, double now);
  Result<Alert> Resolve(std::string_view id, double now);

  // The health of `radios` (in the order given) and every alert as of `now`.
  Overview Snapshot(const std::vector<radios::Radio>& radios, double now);

 private:
  Result<Alert> transition(std::string_view id, State target, double now);
  // Resolves the alerts quiet for longer than kAutoResolveS. Caller holds mu_.
  void sweep(double now);
  // Forgets the resolved alerts beyond the kMaxResolvedAlerts most recently
  // seen, once the engine holds twice that many alerts. Caller holds mu_.
  void forgetOldResolved(double now);
  void publish(const Alert& a);

  Publisher* const pub_;
  std::mutex mu_;
  std::unordered_map<std::string, Alert> alerts_;
};

}  // namespace marram::wids
