#pragma once

// FirmwareReceiver: one radio's side of a firmware update. It stores the
// chunks of an image, checks the image's CRC-32 at the end and produces the
// MSG_OTA_STATUS reports that confirm each step; quirks make it withhold
// some of them on purpose. Not thread-safe: the emulator serialises calls.

#include <cstdint>
#include <optional>

#include "common/bytes.h"
#include "proto/messages.h"

namespace marram::emulator {

// Device error codes of a failed update (OtaStatus.Err).
inline constexpr std::uint8_t kOtaErrTooLarge = 1;
inline constexpr std::uint8_t kOtaErrSize = 2;
inline constexpr std::uint8_t kOtaErrCRC = 3;
inline constexpr std::uint8_t kOtaErrNoTransfer = 4;

// Update states (OtaStatus.State).
inline constexpr std::uint8_t kOtaIdle = 0;
inline constexpr std::uint8_t kOtaReceiving = 1;
inline constexpr std::uint8_t kOtaComplete = 4;
inline constexpr std::uint8_t kOtaError = 5;

// Confirmations a misbehaving radio withholds.
struct FirmwareQuirks {
  // Confirm CMD_OTA_BEGIN.
  bool AckBegin = true;
  // Chunks at this offset or beyond are neither stored nor confirmed.
  std::optional<std::uint32_t> StallChunksAt;
  // Confirm CMD_OTA_END (the update still completes or fails).
  bool AckEnd = true;
};

// What the radio holds of the current update.
struct FirmwareView {
  std::uint8_t State = kOtaIdle;
  std::uint32_t Received = 0;
  std::uint32_t Total = 0;
  std::uint8_t Err = 0;
};

class FirmwareReceiver {
 public:
  // Largest image a radio accepts.
  static constexpr std::uint32_t kMaxImageSize = 4U << 20;

  FirmwareReceiver(std::uint8_t target, FirmwareQuirks quirks);

  // Each step returns the report that confirms it, or nothing when the radio
  // stays quiet.

  // Starts (or restarts) receiving an image of `size` bytes: state 1 with
  // nothing received; an image too large fails at once.
  std::optional<proto::OtaStatus> Begin(std::uint32_t size, std::uint32_t crc);
  // Stores the chunk when it continues the image, and reports how much has
  // arrived; a repeated chunk is confirmed again without storing. Ignored
  // unless receiving.
  std::optional<proto::OtaStatus> Data(std::uint32_t offset, ByteView chunk);
  // Checks size and CRC-32: state 4 (complete) or 5 (error).
  std::optional<proto::OtaStatus> End();
  // Drops the transfer: state 0.
  proto::OtaStatus Abort();

  FirmwareView View() const { return view_; }

 private:
  proto::OtaStatus report() const;
  proto::OtaStatus fail(std::uint8_t err);

  const std::uint8_t target_;
  const FirmwareQuirks quirks_;
  FirmwareView view_;
  std::uint32_t crc_ = 0;
  Bytes image_;
};

}  // namespace marram::emulator
