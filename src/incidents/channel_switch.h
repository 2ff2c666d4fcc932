#pragma once

// Detects channel-switch attacks: a Channel Switch Announcement in frames
// claiming a BSSID whose other beacons, on the channel it announces leaving,
// carry none (a forger sends the announcement to move the access point's
// stations off; the access point itself never announced it), or an
// announcement naming a channel outside the country's plan.
//
// Left alone: a legitimate switch, in which every beacon announces during the
// countdown and the beacons that follow, on the new channel, announce
// nothing. An announcement of the channel the frame is on (a change of
// operating class only) leaves nothing to count against it.
//
// Bounded under forged addresses: only announcements create state. An entry
// that can no longer change a verdict (no announcement within the window,
// cooldown over) is dropped as the map grows (see IdleSweep), and so is one
// whose address was heard only once and not again within kSwitchOneOffS,
// cooldown and all: a forging tool sprays each address once, while an access
// point beacons ten times a second.
//
// Thread-safe: every call holds the tracker's one lock for its whole run.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "incidents/idle_sweep.h"
#include "incidents/text_map.h"
#include "regdomain/regdomain.h"

namespace marram::incidents {

inline constexpr double kSwitchWindowS = 10.0;
// Announcement-free beacons on the old channel within the window after an
// announcement.
inline constexpr int kSwitchPlainBeacons = 3;
inline constexpr double kSwitchCooldownS = 300.0;
// An address heard once is forgotten this long after, cooldown and all.
inline constexpr double kSwitchOneOffS = 1.0;

struct SwitchVerdict {
  bool Fired = false;
  int AnnouncedChannel = 0;
  // The announced channel is outside the plan.
  bool OutsidePlan = false;
  // Announcement-free beacons counted.
  int PlainBeacons = 0;

  bool operator==(const SwitchVerdict&) const = default;
};

class ChannelSwitchTracker {
 public:
  // `plan`: the 2.4 GHz channels the country allows. Only announcements in
  // frames on band 0 are checked against it.
  explicit ChannelSwitchTracker(regdomain::Domain plan = regdomain::Fallback());

  ChannelSwitchTracker(const ChannelSwitchTracker&) = delete;
  ChannelSwitchTracker& operator=(const ChannelSwitchTracker&) = delete;

  // A frame of `bssid` on band code `band` and channel `channel` (the
  // frame's own DS channel, or the capturing radio's for action frames) at
  // host time `now` (seconds), announcing a switch to channel `announced`,
  // or a beacon announcing nothing (pass no probe responses without an
  // announcement: an access point may leave it out of them).
  //
  // Fires, at most once per kSwitchCooldownS per BSSID, when an announcement
  // names a channel outside the plan, or when the kSwitchPlainBeacons-th
  // announcement-free beacon on the band and channel the BSSID announced
  // leaving arrives within kSwitchWindowS (inclusive) of its latest
  // announcement. Otherwise the verdict does not fire but still says what
  // the BSSID's current announcement has gathered, or is {} when there is
  // none within the window. An empty BSSID answers {} and changes nothing.
  SwitchVerdict Observe(std::string_view bssid, std::uint8_t band, int channel, std::optional<int> announced,
                        double now);

  // The BSSIDs whose state is held.
  std::size_t Tracked();

 private:
  struct Announcement {
    // Where the switch was announced from: the channel being left.
    std::uint8_t Band = 0;
    int From = 0;
    int To = 0;
    // The latest announcement.
    double At = 0;
    int PlainBeacons = 0;
    // Another frame of the BSSID followed the first.
    bool Repeated = false;
    std::optional<double> LastFired;
  };

  bool outsidePlan(const Announcement& a) const;
  // The verdict on `a`, firing if its cooldown allows.
  SwitchVerdict fire(Announcement& a, double now) const;
  SwitchVerdict verdictOf(const Announcement& a) const;
  // Whether `a` can no longer influence a verdict from `now` on.
  static bool idle(const Announcement& a, double now);

  const regdomain::Domain plan_;
  std::mutex mu_;
  TextMap<Announcement> announcements_;
  IdleSweep sweep_;
};

}  // namespace marram::incidents
