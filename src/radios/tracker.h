#pragma once

// The live radio table: one Radio per radio number, filled from capability
// reports, status reports and captured frames, plus the operator's roles.
// Lives in memory only and starts empty.
//
// Thread-safe: every operation holds the tracker's one lock for its whole
// run and calls nothing outside while holding it. Readers get copies.

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "proto/messages.h"
#include "radios/radio.h"

namespace marram::radios {

class Tracker {
 public:
  // Host time in Unix seconds; tests inject their own.
  using Clock = std::function<double()>;

  // An empty table whose LastSeen stamps come from `clock`.
  explicit Tracker(Clock clock);
  // An empty table stamped with the host clock.
  Tracker();

  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // Records a capability report received through `port`; the radio is
  // created if unknown. Sets Port, the capability fields and HasCaps.
  void SetCaps(std::string_view port, const proto::RadioCaps& caps);

  // Records a status report received through `port`; the radio is created if
  // unknown. Sets Port, Mode, Band, Channel, Width, HopCount, HopDwellMs, the
  // radio's own uptime and counters, and LastReport.
  void SetStatus(std::string_view port, const proto::StatusReport& status);

  // Counts one captured frame. `port` is kept only when this creates the
  // record; an existing record keeps its port.
  void SawFrame(std::string_view port, int radioID);

  // Counts one captured frame of the radio that the host dropped before it
  // could handle it. `port` as for SawFrame; LastSeen is left alone.
  void CountDropped(std::string_view port, int radioID);

  // Sets the operator's role, creating a record with an empty port if the
  // radio has never reported. LastSeen is left alone.
  void SetRole(int radioID, std::string_view role);

  // Records that `port` is open and being read (`up`), or that the host lost
  // it (until it is opened again). The radios whose Port it is follow, and
  // so does a radio that takes it as its Port later: a report read before
  // the loss but handled after it leaves the link down. Every radio starts
  // up on a port not marked lost. Returns copies of the radios whose
  // LinkUp changed, by RadioID ascending.
  std::vector<Radio> SetLink(std::string_view port, bool up);

  // True when the radio is known and has sent a capability report.
  bool HasCaps(int radioID) const;

  // Copies of every record, by RadioID ascending; later changes do not reach
  // them.
  std::vector<Radio> List() const;

 private:
  // Finds the radio's record or creates a fresh one with `port`.
  Radio& resolve(int radioID, std::string_view port);
  // Sets the radio's Port, and its LinkUp to that port's.
  void setPort(Radio& r, std::string_view port) const;

  const Clock clock_;
  mutable std::mutex mu_;
  std::map<int, Radio> radios_;
  std::set<std::string, std::less<>> lostPorts_;
};

}  // namespace marram::radios
