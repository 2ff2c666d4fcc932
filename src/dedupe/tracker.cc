#include "dedupe/tracker.h"

#include <algorithm>

namespace marram::dedupe {

Tracker::Tracker(double windowS) : window_(windowS) {}

bool Tracker::Observe(std::string_view sourceAddr, std::uint16_t seqCtrl, int radioID, double now) {
  std::lock_guard lock(mu_);
  sourceAddr = sourceAddr.substr(0, AddrText::kMaxSize);
  const auto it = seen_.find(KeyView{sourceAddr, seqCtrl});
  if (it != seen_.end()) {
    Sighting& s = it->second;
    if (s.RadioID != radioID && now - s.At <= window_) {
      return true;
    }
    s = Sighting{radioID, now};
  } else {
    seen_.emplace(Key{AddrText(sourceAddr), seqCtrl}, Sighting{radioID, now});
  }
  maybeSweep(now);
  return false;
}

std::size_t Tracker::Size() const {
  std::lock_guard lock(mu_);
  return seen_.size();
}

void Tracker::maybeSweep(double now) {
  if (seen_.size() < nextSweep_) {
    return;
  }
  // A key older than the window answers as an absent one would, so dropping
  // it changes no verdict; sweeping only once the map has doubled keeps the
  // cost per frame constant however fast frames come.
  std::erase_if(seen_, [&](const auto& entry) { return now - entry.second.At > window_; });
  nextSweep_ = std::max(kSweepThreshold, 2 * seen_.size());
}

}  // namespace marram::dedupe
