#include "incidents/anomaly.h"

#include <algorithm>
#include <string>

namespace marram::incidents {

namespace {
// A window fires when its rate exceeds both baseline + kMargin and
// kFactor x baseline.
constexpr double kMargin = 0.3;
constexpr double kFactor = 3.0;
// Weight of a new window in the learned baseline.
constexpr double kLearnWeight = 0.2;
}  // namespace

AnomalyVerdict RetryRateAnomalyTracker::Observe(std::string_view bssid, bool retry, double now) {
  if (bssid.empty()) {
    return {};
  }
  std::lock_guard lock(mu_);
  sweep_.Run(buckets_, [&](const AnomalyBucket& b) { return idle(b, now); });
  auto it = buckets_.find(bssid);
  if (it == buckets_.end()) {
    it = buckets_.emplace(std::string(bssid), AnomalyBucket{.WindowStart = now}).first;
  }
  AnomalyBucket& b = it->second;
  AnomalyVerdict verdict;
  if (now - b.WindowStart >= kAnomalyWindowS) {
    verdict = closeAnomalyWindow(b, now);
    b.WindowStart = now;
    b.Total = 0;
    b.Retried = 0;
  }
  ++b.Total;
  if (retry) {
    ++b.Retried;
  }
  return verdict;
}

std::size_t RetryRateAnomalyTracker::Tracked() {
  std::lock_guard lock(mu_);
  return buckets_.size();
}

bool RetryRateAnomalyTracker::idle(const AnomalyBucket& b, double now) {
  // Its next frame would discard the window and open a new one, as a new
  // bucket would; nothing learned is lost.
  return b.WindowsLearned == 0 && b.Total < kAnomalyMinFrames && now - b.WindowStart >= kAnomalyWindowS;
}

AnomalyVerdict RetryRateAnomalyTracker::closeAnomalyWindow(AnomalyBucket& b, double now) {
  if (b.Total < kAnomalyMinFrames) {
    return {false, 0, b.Baseline};
  }
  const double rate = static_cast<double>(b.Retried) / b.Total;
  const double before = b.Baseline;
  if (b.WindowsLearned >= kAnomalyLearnWindows && rate > std::max(before + kMargin, kFactor * before) &&
      now - b.LastFired >= kAnomalyCooldownS) {
    b.LastFired = now;
    return {true, rate, before};
  }
  b.Baseline = b.WindowsLearned == 0 ? rate : kLearnWeight * rate + (1 - kLearnWeight) * before;
  ++b.WindowsLearned;
  return {false, rate, before};
}

}  // namespace marram::incidents
