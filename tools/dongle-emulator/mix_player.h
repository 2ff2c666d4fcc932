#pragma once

// MixPlayer: the office mix (office_mix.h) as the emulated radios capture
// it: a ring of frames encoded ahead of time, played over and over at the
// pace of a MixPacer, in batches holding the reports of the radios that
// run. A frame of a radio that does not run is not captured: it is neither
// sent nor counted.
//
// The ring (MixPlan.RingFrames frames) is made when capture first starts,
// with the channels the radios are on then; its frames keep those channels.
// Replaying it repeats a transmitter's sequence numbers only after a whole
// ring, and always on the radio that first sent them, so the host never
// takes a replayed frame for a cross-radio duplicate.
//
// Not thread-safe: the emulator's serving thread alone uses it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "dongle-emulator/mix_pacer.h"
#include "dongle-emulator/mix_plan.h"
#include "dongle-emulator/mix_ring.h"
#include "proto/messages.h"

namespace marram::emulator {

inline constexpr std::size_t kMixBatchFrames = 256;

class MixPlayer {
 public:
  using Clock = std::chrono::steady_clock;

  MixPlayer(const MixPlan& plan, std::uint32_t seed);

  // The reports due at `now` of the radios that run, back to back, and
  // where each one ends in the bytes.
  struct Batch {
    ByteView Bytes;
    std::span<const std::size_t> Ends;
  };

  // Frames sent and dropped per radio.
  struct Tally {
    std::vector<std::uint32_t> Sent;
    std::vector<std::uint32_t> Dropped;
  };

  // At most kMixBatchFrames frames of the mix. The batch stays valid until
  // the next call. REQUIRES: `channels` and `running` have one entry per
  // radio, and some radio runs.
  Batch Next(Clock::time_point now, std::span<const proto::ChannelRef> channels, std::span<const bool> running);
  // The first `written` bytes of the last batch reached the port: the
  // frames they hold are sent, a frame they cut short is dropped, and the
  // frames after it stay due. Returns what happened since the last call,
  // frames given up as overdue included.
  Tally Settle(std::size_t written);
  // Capture stopped on every radio.
  void Pause() { pacer_.Pause(); }

  bool Finished() const { return pacer_.Finished(); }
  Clock::time_point NextDue() const { return pacer_.NextDue(); }
  std::uint64_t Sent() const { return sent_; }
  std::uint64_t Dropped() const { return dropped_; }
  // From the first frame due to the last one sent (or `now`, unfinished).
  std::chrono::duration<double> Elapsed(Clock::time_point now) const;

 private:
  void countGivenUp(const MixRing& ring, std::uint64_t first, std::uint64_t count, std::span<const bool> running);

  const std::uint32_t seed_;
  const std::size_t ringFrames_;
  MixPacer pacer_;
  std::optional<MixRing> ring_;

  // The last batch: its bytes, where each report ends, and how many frames
  // of the mix it had passed once each report was taken (frames of radios
  // that do not run pass without a report).
  Bytes batch_;
  std::vector<std::size_t> ends_;
  std::vector<std::uint8_t> radios_;
  std::vector<std::uint64_t> passed_;
  std::uint64_t batchFrames_ = 0;

  Tally pending_;
  std::uint64_t sent_ = 0;
  std::uint64_t dropped_ = 0;
  std::optional<Clock::time_point> firstDue_;
  std::optional<Clock::time_point> finishedAt_;
};

}  // namespace marram::emulator
