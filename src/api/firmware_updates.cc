#include "api/firmware_updates.h"

#include <utility>

namespace marram::api {

FirmwareUpdates::~FirmwareUpdates() {
  if (transfer_.joinable()) {
    transfer_.request_stop();
    transfer_.join();
  }
}

bool FirmwareUpdates::Claim() {
  bool idle = false;
  return busy_.compare_exchange_strong(idle, true);
}

void FirmwareUpdates::Unclaim() {
  busy_ = false;
}

void FirmwareUpdates::Start(CommandSender& sender, const radios::Tracker& radios, std::vector<int> targets, Bytes image,
                            std::uint32_t crc) {
  // The previous transfer cleared the claim as its last step, so replacing
  // it only waits for its thread to return.
  transfer_ = std::jthread([this, &sender, &radios, targets = std::move(targets), image = std::move(image),
                            crc](const std::stop_token& stop) {
    const OtaLink link{.Sender = sender, .Radios = radios, .Progress = progress_, .Pacing = pacing_};
    for (const int target : targets) {
      if (stop.stop_requested()) {
        break;
      }
      progress_.Reset(target);
      runOtaTransfer(link, static_cast<std::uint8_t>(target), image, crc, stop);
    }
    busy_ = false;
  });
}

}  // namespace marram::api
