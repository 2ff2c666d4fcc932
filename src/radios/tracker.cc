/*
 * Keeps one record per radio number in a map and merges reports, frame counts, roles and link
 * changes into it. Updates for a single radio go through resolve, which creates a missing record,
 * while setPort derives LinkUp from the port and the set of lost ports. Both helpers expect the
 * caller to hold mu_, which guards the map and the set.
 */
#include "radios/tracker.h"

#include <string>
#include <utility>

#include "common/clock.h"

namespace marram::radios {

Tracker::Tracker(Clock clock) : clock_(std::move(clock)) {}

Tracker::Tracker() : Tracker(NowUnix) {}

Radio& Tracker::resolve(int radioID, std::string_view port) {
  // try_emplace leaves an existing record untouched, so the port matters only for a new one. The
  // returned reference is to be used only while the lock is held.
  auto [it, created] = radios_.try_emplace(radioID);
  if (created) {
    it->second.RadioID = radioID;
    setPort(it->second, port);
  }
  return it->second;
}

void Tracker::setPort(Radio& r, std::string_view port) const {
  r.Port = std::string(port);
  r.LinkUp = !port.empty() && !lostPorts_.contains(port);
}

// The clock is read before the lock is taken so that no outside code runs
// under it.
void Tracker::SetCaps(std::string_view port, const proto::RadioCaps& caps) {
  const double now = clock_();
  std::lock_guard lock(mu_);
  Radio& r = resolve(caps.RadioID, port);
  // Needed for a radio that already exists, as resolve gives a port only to new records.
  setPort(r, port);
  r.BandMask = caps.BandMask;
  r.Features = caps.Features;
  r.HwID = caps.HwID;
  r.MaxTxDBm = caps.MaxTxDBm;
  r.FWMajor = caps.FWMajor;
  r.FWMinor = caps.FWMinor;
  r.HasCaps = true;
  r.LastSeen = now;
}

void Tracker::SetStatus(std::string_view port, const proto::StatusReport& status) {
  const double now = clock_();
  std::lock_guard lock(mu_);
  Radio& r = resolve(status.RadioID, port);
  setPort(r, port);
  r.Mode = status.Mode;
  r.Band = status.Ch.Band;
  r.Channel = status.Ch.Channel;
  r.Width = status.Ch.Width;
  r.HopCount = status.HopCount;
  r.HopDwellMs = status.HopDwellMs;
  r.UptimeS = status.UptimeS;
  r.RadioCaptured = status.Captured;
  r.RadioDroppedCRC = status.DroppedCRC;
  r.RadioDroppedBuf = status.DroppedBuf;
  r.LastReport = now;
  r.LastSeen = now;
}

void Tracker::SawFrame(std::string_view port, int radioID) {
  const double now = clock_();
  std::lock_guard lock(mu_);
  Radio& r = resolve(radioID, port);
  ++r.Frames;
  r.LastSeen = now;
}

void Tracker::CountDropped(std::string_view port, int radioID) {
  std::lock_guard lock(mu_);
  ++resolve(radioID, port).DroppedFrames;
}

void Tracker::SetRole(int radioID, std::string_view role) {
  std::lock_guard lock(mu_);
  // The empty port leaves a new record's link down; an existing record keeps its port and link.
  resolve(radioID, {}).Role = std::string(role);
}

std::vector<Radio> Tracker::SetLink(std::string_view port, bool up) {
  std::lock_guard lock(mu_);
  // The set must change before the loop, because setPort reads it to work out each LinkUp.
  // Repeating a call with the same state returns an empty list.
  if (up) {
    if (const auto it = lostPorts_.find(port); it != lostPorts_.end()) {
      lostPorts_.erase(it);
    }
  } else {
    lostPorts_.emplace(port);
  }
  std::vector<Radio> changed;
  for (auto& [id, radio] : radios_) {
    if (radio.Port != port) {
      continue;
    }
    const bool was = radio.LinkUp;
    setPort(radio, port);
    if (radio.LinkUp != was) {
      changed.push_back(radio);
    }
  }
  return changed;
}

bool Tracker::HasCaps(int radioID) const {
  std::lock_guard lock(mu_);
  const auto it = radios_.find(radioID);
  return it != radios_.end() && it->second.HasCaps;
}

std::vector<Radio> Tracker::List() const {
  std::lock_guard lock(mu_);
  std::vector<Radio> out;
  out.reserve(radios_.size());
  // The map iterates by key, which gives the ascending RadioID order.
  for (const auto& [id, radio] : radios_) {
    out.push_back(radio);
  }
  return out;
}

}  // namespace marram::radios
