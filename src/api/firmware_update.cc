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
  if (!firmware_.Claim()) {
    writeError(ex, HttpStatus::conflict, kBusy);
    return;
  }
  // One byte over the limit is read to tell a too large image from one that
  // just fits.
  const auto body = ex.ReadBody(kMaxFirmwareImage + 1);
  if (!body && body.error().Message() != kBodyTooLarge) {
    firmware_.Unclaim();
    writeError(ex, HttpStatus::bad_request, body.error().Message());
    return;
  }
  if (!body || body->empty() || body->size() > kMaxFirmwareImage) {
    firmware_.Unclaim();
    writeError(ex, HttpStatus::bad_request, kBadImage);
    return;
  }
  Bytes image(body->begin(), body->end());
  const std::uint32_t crc = proto::Crc32(image);
  const std::vector<std::int64_t> answerTargets(targets->begin(), targets->end());
  const auto size = static_cast<std::int64_t>(image.size());
  firmware_.Start(*sender_, radios_, std::move(*targets), std::move(image), crc);
  writeJSON(ex, HttpStatus::ok,
            Answer{{"ok", true}, {"targets", answerTargets}, {"size", size}, {"crc", std::int64_t{crc}}});
}

}  // namespace marram::api
