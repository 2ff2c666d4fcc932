/*
 * Drives one firmware transfer from start to finish in the calling thread, and parses the list of
 * target radios. Run stops capture, announces the image, hands over to the routine for the primary
 * or for a satellite, then restarts capture. Frames go out through the link's sender, and the
 * satellite path learns what arrived only by polling the shared OtaProgress. A stop request cuts
 * the sleeps short, and the transfer then unwinds through ordinary returns.
 */
#include "api/ota.h"

#include <algorithm>

#include "api/error_texts.h"
#include "api/target.h"
#include "common/log.h"
#include "common/signal.h"
#include "proto/commands.h"

namespace marram::api {

namespace {

constexpr int kCapturing = 1;  // a radio's reported mode while it captures

std::string_view trimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Keeps references to the link and the stop token and a view of the image, so all three must
// outlive the object.
class Transfer {
 public:
  Transfer(const OtaLink& link, std::uint8_t target, ByteView image, std::uint32_t crc, const std::stop_token& stop)
      : link_(link), target_(target), image_(image), crc_(crc), stop_(stop) {}

  void Run() {
    // Only radios stopped here are restarted at the end; one that was idle stays idle.
    std::vector<std::uint8_t> paused;
    for (const radios::Radio& r : link_.Radios.List()) {
      if (r.Mode == kCapturing) {
        paused.push_back(static_cast<std::uint8_t>(r.RadioID));
        send(proto::CmdSatRelayMsg(paused.back(), proto::CmdStopMsg()));
      }
    }
    send(begin());
    if (target_ == 0) {
      streamToPrimary();
    } else {
      confirmedToSatellite();
    }
    // Both transfer routines return here on success, failure and stop alike, so capture resumes;
    // an early return added above would leave the radios stopped.
    for (const std::uint8_t id : paused) {
      send(proto::CmdSatRelayMsg(id, proto::CmdStartMsg()));
    }
  }

 private:
  void send(const Bytes& frame) { link_.Sender.Send(frame); }

  Bytes begin() const { return proto::CmdOtaBeginMsg(target_, static_cast<std::uint32_t>(image_.size()), crc_); }

  // The last chunk may be short: 1300 bytes give ends 512, 1024 and 1300, the last chunk holding
  // 276 bytes.
  std::size_t chunkEnd(std::size_t offset) const { return std::min(offset + kOtaChunkSize, image_.size()); }

  Bytes chunk(std::size_t offset) const {
    return proto::CmdOtaDataMsg(target_, static_cast<std::uint32_t>(offset),
                                image_.subspan(offset, chunkEnd(offset) - offset));
  }

  // The target was told to begin; the transfer cannot go on.
  void interrupted() {
    log::Printf("OTA: target {} transfer interrupted by shutdown — aborting", target_);
    send(proto::CmdOtaAbortMsg(target_));
  }

  // Sleeps for `duration`; false when a stop was requested first.
  bool pause(std::chrono::milliseconds duration) const { return SleepFor(duration, stop_); }

  // Looks at the target's progress every poll interval until `reached` holds
  // (true) or `timeout` passes or a stop is requested (false).
  template <typename Reached>
  bool waitFor(Reached&& reached, std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Tests before looking at the clock, so a condition that already holds succeeds without a
    // sleep, and one more look follows the last completed sleep.
    while (!reached()) {
      if (std::chrono::steady_clock::now() >= until || !pause(link_.Pacing.Poll)) {
        return false;
      }
    }
    return true;
  }

  void streamToPrimary() {
    if (!pause(link_.Pacing.PrimaryLeadIn)) {
      interrupted();
      return;
    }
    // Nothing reads the progress here, so the gap after each chunk is the only flow control. An
    // image of 2,097,152 bytes makes 4096 chunks, about 33 seconds of gaps at 8 ms.
    for (std::size_t offset = 0; offset < image_.size(); offset += kOtaChunkSize) {
      send(chunk(offset));
      if (!pause(link_.Pacing.PrimaryChunkGap)) {
        interrupted();
        return;
      }
    }
    send(proto::CmdOtaEndMsg(target_));
  }

  void confirmedToSatellite() {
    const OtaProgress& progress = link_.Progress;
    const auto receiving = [&] { return progress.State(target_) == kOtaReceiving; };
    bool begun = false;
    // Run has already sent the first begin, so only waits 2 to 4 resend it: by default three
    // resends over about 8 seconds.
    for (int wait = 1; wait <= kBeginWaits && !begun && !stop_.stop_requested(); ++wait) {
      if (wait > 1) {
        send(begin());
      }
      begun = waitFor(receiving, link_.Pacing.ConfirmWait);
    }
    if (stop_.stop_requested()) {
      interrupted();
      return;
    }
    if (!begun) {
      log::Printf("OTA: target {} never confirmed OTA_BEGIN — aborting before sending any data", target_);
      return;
    }
    for (std::size_t offset = 0; offset < image_.size(); offset += kOtaChunkSize) {
      const std::size_t end = chunkEnd(offset);
      // Progress is compared as a running byte total, so the chunk at offset 512 counts as
      // confirmed at 1024 or more, and a late report for an earlier send serves too.
      const auto confirmed = [&] { return progress.Get(target_) >= end; };
      bool done = false;
      for (int attempt = 1; attempt <= kChunkSends && !done && !stop_.stop_requested(); ++attempt) {
        if (attempt > 1) {
          log::Printf("OTA: target {} chunk at offset {} not yet confirmed — resending (attempt {}/{})", target_,
                      offset, attempt, kChunkSends);
        }
        send(chunk(offset));
        done = waitFor(confirmed, link_.Pacing.ChunkWait);
      }
      if (stop_.stop_requested()) {
        interrupted();
        return;
      }
      if (!done) {
        log::Printf(
            "OTA: target {} never acknowledged the chunk at offset {} after retries — aborting rather than send a "
            "corrupt image",
            target_, offset);
        send(proto::CmdOtaAbortMsg(target_));
        return;
      }
    }
    const auto finished = [&] {
      const std::uint8_t state = progress.State(target_);
      return state == kOtaComplete || state == kOtaError;
    };
    send(proto::CmdOtaEndMsg(target_));
    // The end goes out once before the loop and again after waits 1 to 4; no wait follows the
    // fifth, so it resends nothing. A stop returns without an abort, as every chunk is confirmed
    // by now.
    for (int wait = 1; wait <= kEndWaits; ++wait) {
      if (waitFor(finished, link_.Pacing.ConfirmWait) || stop_.stop_requested()) {
        return;
      }
      if (wait < kEndWaits) {
        log::Printf("OTA: no confirmation of OTA_END for target {} yet — resending (attempt {}/{})", target_, wait + 1,
                    kEndWaits);
        send(proto::CmdOtaEndMsg(target_));
      }
    }
    log::Printf(
        "OTA: target {} never confirmed OTA_END — it may have still succeeded (the ack itself can be lost); check "
        "/api/radios",
        target_);
  }

  const OtaLink& link_;
  const std::uint8_t target_;
  const ByteView image_;
  const std::uint32_t crc_;
  const std::stop_token& stop_;
};

}  // namespace

Result<std::vector<int>> parseOtaTargets(std::string_view text) {
  if (text.empty()) {
    return std::vector<int>{0};
  }
  if (text == "satellites") {
    return std::vector<int>{1, 2, 3};
  }
  std::vector<int> targets;
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a comma, substr takes the rest of the text. "0, 2" yields 0, then " 2" is trimmed to
    // 2; one bad item rejects the whole list.
    const auto id = ParseDecimal(trimBlanks(text.substr(0, comma)));
    if (!id || *id < 0 || *id > 3) {
      return Fail(std::string(kBadRadioID));
    }
    targets.push_back(static_cast<int>(*id));
    if (comma == std::string_view::npos) {
      return targets;
    }
    text.remove_prefix(comma + 1);
  }
}

void runOtaTransfer(const OtaLink& link, std::uint8_t target, ByteView image, std::uint32_t crc,
                    const std::stop_token& stop) {
  Transfer(link, target, image, crc, stop).Run();
}

}  // namespace marram::api
