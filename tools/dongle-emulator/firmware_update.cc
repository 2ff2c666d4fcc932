/*
 * Collects one firmware image in memory and answers each step with a status built from one shared
 * view of state, sizes and error. A transfer runs Begin, then Data in ascending offsets, then End;
 * failure empties the image, and a new Begin starts over. The begin and end quirks hide only the
 * reply, while the stall quirk drops the chunks as well.
 */
#include "dongle-emulator/firmware_update.h"

#include "proto/crc.h"

namespace marram::emulator {

FirmwareReceiver::FirmwareReceiver(std::uint8_t target, FirmwareQuirks quirks) : target_(target), quirks_(quirks) {}

std::optional<proto::OtaStatus> FirmwareReceiver::Begin(std::uint32_t size, std::uint32_t crc) {
  image_.clear();
  view_ = FirmwareView{.State = kOtaReceiving, .Received = 0, .Total = size, .Err = 0};
  crc_ = crc;
  if (size > kMaxImageSize) {
    // Refused before the reserve below, so an oversized claim never allocates memory.
    return fail(kOtaErrTooLarge);
  }
  image_.reserve(size);
  if (!quirks_.AckBegin) {
    return std::nullopt;
  }
  return report();
}

std::optional<proto::OtaStatus> FirmwareReceiver::Data(std::uint32_t offset, ByteView chunk) {
  if (view_.State != kOtaReceiving) {
    return std::nullopt;
  }
  // Tested before the offset, so resends past the stall point stay unanswered too. Only the start
  // counts: with a stall at 4096, 200 bytes at 4000 are stored whole.
  if (quirks_.StallChunksAt && offset >= *quirks_.StallChunksAt) {
    return std::nullopt;
  }
  // A chunk that does not continue the image (a resend, or one after a gap)
  // is not stored; the report tells the host how far the image got.
  if (offset != view_.Received) {
    return report();
  }
  // Received never exceeds Total, so the subtraction cannot wrap. With 600 of 1000 bytes held, 500
  // more fail.
  if (chunk.size() > view_.Total - view_.Received) {
    return fail(kOtaErrSize);
  }
  image_.insert(image_.end(), chunk.begin(), chunk.end());
  view_.Received += static_cast<std::uint32_t>(chunk.size());
  return report();
}

std::optional<proto::OtaStatus> FirmwareReceiver::End() {
  proto::OtaStatus outcome = report();
  if (view_.State == kOtaReceiving) {
    if (view_.Received != view_.Total) {
      outcome = fail(kOtaErrSize);
    } else if (proto::Crc32(image_) != crc_) {
      outcome = fail(kOtaErrCRC);
    } else {
      view_.State = kOtaComplete;
      outcome = report();
    }
  } else if (view_.State == kOtaIdle) {
    outcome = fail(kOtaErrNoTransfer);
  }
  // A repeated end after completion or failure reports the outcome again.
  if (!quirks_.AckEnd) {
    return std::nullopt;
  }
  return outcome;
}

proto::OtaStatus FirmwareReceiver::Abort() {
  image_.clear();
  view_.State = kOtaIdle;
  view_.Err = 0;
  return report();
}

proto::OtaStatus FirmwareReceiver::report() const {
  return proto::OtaStatus{
      .Target = target_, .State = view_.State, .Received = view_.Received, .Total = view_.Total, .Err = view_.Err};
}

proto::OtaStatus FirmwareReceiver::fail(std::uint8_t err) {
  // Received and Total keep their values, so the report shows how far the transfer got.
  image_.clear();
  view_.State = kOtaError;
  view_.Err = err;
  return report();
}

}  // namespace marram::emulator
