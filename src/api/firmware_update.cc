// The firmware-update endpoint: takes the image, answers at once and
// transfers it to the target radios one after another in the background.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "api/error_texts.h"
#include "api/respond.h"
#include "api/server.h"
#include "api/target.h"
#include "proto/crc.h"

namespace marram::api {

namespace {

constexpr std::string_view kBusy = "an OTA update is already in progress";
constexpr std::string_view kBadImage = "uploaded firmware image is empty or too large";

}  // namespace

void Server::handleOta(Exchange& ex, const PathParams&) {
  if (sender_ == nullptr) {
    writeError(ex, HttpStatus::service_unavailable, kNoSender);
    return;
  }
  auto targets = parseOtaTargets(QueryValue(SplitTarget(ex.Header().target()).Query, "target").value_or(""));
  if (!targets) {
    writeError(ex, HttpStatus::bad_request, targets.error().Message());
    return;
  }
  bool idle = false;
  if (!otaBusy_.compare_exchange_strong(idle, true)) {
    writeError(ex, HttpStatus::conflict, kBusy);
    return;
  }
  // One byte over the limit is read to tell a too large image from one that
  // just fits.
  const auto body = ex.ReadBody(kMaxFirmwareImage + 1);
  if (!body && body.error().Message() != kBodyTooLarge) {
    otaBusy_ = false;
    writeError(ex, HttpStatus::bad_request, body.error().Message());
    return;
  }
  if (!body || body->empty() || body->size() > kMaxFirmwareImage) {
    otaBusy_ = false;
    writeError(ex, HttpStatus::bad_request, kBadImage);
    return;
  }
  Bytes image(body->begin(), body->end());
  const std::uint32_t crc = proto::Crc32(image);
  const std::vector<std::int64_t> answerTargets(targets->begin(), targets->end());
  const auto size = static_cast<std::int64_t>(image.size());
  // Only the request that set otaBusy_ gets here, and the previous transfer
  // has cleared it as its last step, so replacing ota_ only waits for that
  // thread to return.
  ota_ = std::jthread([this, targets = std::move(*targets), image = std::move(image), crc](std::stop_token stop) {
    const OtaLink link{.Sender = *sender_, .Radios = radios_, .Progress = otaProg_, .Pacing = pacing_};
    for (const int target : targets) {
      if (stop.stop_requested()) {
        break;
      }
      otaProg_.Reset(target);
      runOtaTransfer(link, static_cast<std::uint8_t>(target), image, crc, stop);
    }
    otaBusy_ = false;
  });
  writeJSON(ex, HttpStatus::ok,
            Answer{{"ok", true}, {"targets", answerTargets}, {"size", size}, {"crc", std::int64_t{crc}}});
}

}  // namespace marram::api
