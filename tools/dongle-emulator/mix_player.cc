/*
 * Replays a ring of encoded frames at the pacer's rate and keeps count of what got through. Next
 * builds the ring on first use, copies the due reports of running radios into one batch and
 * remembers how far each reaches in the mix; Settle then turns the number of bytes written into
 * sent and dropped frames and advances the pacer. Call Settle after each Next, since frames not
 * settled stay due and come up again.
 */
#include "dongle-emulator/mix_player.h"

#include <algorithm>
#include <utility>

#include "dongle-emulator/office_mix.h"

namespace marram::emulator {

MixPlayer::MixPlayer(const MixPlan& plan, std::uint32_t seed)
    : seed_(seed), ringFrames_(plan.RingFrames), pacer_(plan) {}

MixPlayer::Batch MixPlayer::Next(Clock::time_point now, std::span<const proto::ChannelRef> channels,
                                 std::span<const bool> running) {
  if (!ring_) {
    ring_.emplace(OfficeMix(channels, ringFrames_, seed_));
    pending_ = Tally{std::vector<std::uint32_t>(channels.size()), std::vector<std::uint32_t>(channels.size())};
    // Making the ring took a while; the schedule starts once it is there.
    now = Clock::now();
  }
  const MixRing& ring = *ring_;
  if (!firstDue_) {
    firstDue_ = now;
  }
  const MixPacer::Due due = pacer_.Take(now, kMixBatchFrames);
  countGivenUp(ring, due.First - due.GivenUp, due.GivenUp, running);

  batch_.clear();
  ends_.clear();
  radios_.clear();
  passed_.clear();
  const ByteView stream = ring.Stream();
  for (std::uint64_t k = 0; k < due.Count; ++k) {
    const std::size_t i = (due.First + k) % ring.Size();
    const std::uint8_t radio = ring.Radio(i);
    if (!running[radio]) {
      continue;
    }
    const ByteView report = stream.subspan(ring.Begin(i), ring.End(i) - ring.Begin(i));
    batch_.insert(batch_.end(), report.begin(), report.end());
    ends_.push_back(batch_.size());
    radios_.push_back(radio);
    // Counts skipped frames too: if frames 0 and 2 of a batch have reports, passed_ is {1, 3}, so
    // settling the second also steps over frame 1.
    passed_.push_back(k + 1);
  }
  batchFrames_ = due.Count;
  return {batch_, ends_};
}

MixPlayer::Tally MixPlayer::Settle(std::size_t written) {
  // With ends_ {100, 250, 400}, 250 bytes written make two whole reports; 300 also make two, and
  // the third, cut short, is dropped below.
  const auto whole = static_cast<std::size_t>(std::ranges::upper_bound(ends_, written) - ends_.begin());
  for (std::size_t k = 0; k < whole; ++k) {
    ++pending_.Sent[radios_[k]];
  }
  sent_ += whole;
  std::size_t handled = whole;
  const std::size_t wholeBytes = whole == 0 ? 0 : ends_[whole - 1];
  if (whole < ends_.size() && written > wholeBytes) {
    ++pending_.Dropped[radios_[whole]];
    ++dropped_;
    ++handled;
  }
  // Also true for a batch without reports, so frames of idle radios that end or fill a batch are
  // passed and cannot stall the schedule.
  if (handled == ends_.size()) {
    pacer_.Advance(batchFrames_);
  } else if (handled > 0) {
    pacer_.Advance(passed_[handled - 1]);
  }
  if (pacer_.Finished() && !finishedAt_) {
    finishedAt_ = Clock::now();
  }
  ends_.clear();
  batchFrames_ = 0;
  const std::size_t radios = pending_.Sent.size();
  return std::exchange(pending_, Tally{std::vector<std::uint32_t>(radios), std::vector<std::uint32_t>(radios)});
}

void MixPlayer::countGivenUp(const MixRing& ring, std::uint64_t first, std::uint64_t count,
                             std::span<const bool> running) {
  for (std::uint64_t n = first; n < first + count; ++n) {
    const std::uint8_t radio = ring.Radio(n % ring.Size());
    if (running[radio]) {
      ++pending_.Dropped[radio];
      ++dropped_;
    }
  }
}

std::chrono::duration<double> MixPlayer::Elapsed(Clock::time_point now) const {
  if (!firstDue_) {
    return {};
  }
  return finishedAt_.value_or(now) - *firstDue_;
}

}  // namespace marram::emulator
