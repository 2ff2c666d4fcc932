/*
 * Drives a FirmwareReceiver through direct calls and compares its replies with whole OtaStatus
 * values. A transfer runs from Begin, which announces size and checksum, through Data in offset
 * order to End, which judges the image. Replies are optional: an empty one means the receiver
 * stayed silent, and View then shows the state it reached. Abort or a new Begin leaves the old
 * transfer behind.
 */
#include "dongle-emulator/firmware_update.h"

#include <gtest/gtest.h>

#include "proto/crc.h"

namespace marram::emulator {
namespace {

using proto::OtaStatus;

constexpr std::uint8_t kTarget = 2;

// The cast wraps at 256, so the bytes run 3, 10, 17 and so on, and byte 37 is 262 - 256 = 6.
Bytes image(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return bytes;
}

OtaStatus status(std::uint8_t state, std::uint32_t received, std::uint32_t total, std::uint8_t err = 0) {
  return OtaStatus{.Target = kTarget, .State = state, .Received = received, .Total = total, .Err = err};
}

// Gives a window into `img`, not a copy, so `img` must outlive it and offset + size must stay
// within it.
ByteView chunk(const Bytes& img, std::size_t offset, std::size_t size) {
  return ByteView(img).subspan(offset, size);
}

TEST(FirmwareReceiver, ConfirmsEachStepOfACorrectImage) {
  const Bytes img = image(1000);
  FirmwareReceiver fw(kTarget, {});
  EXPECT_EQ(fw.Begin(1000, proto::Crc32(img)), status(kOtaReceiving, 0, 1000));
  EXPECT_EQ(fw.Data(0, chunk(img, 0, 512)), status(kOtaReceiving, 512, 1000));
  // A resent chunk is confirmed again and not stored twice.
  EXPECT_EQ(fw.Data(0, chunk(img, 0, 512)), status(kOtaReceiving, 512, 1000));
  // A chunk after a gap is not stored; the report shows how far the image got.
  EXPECT_EQ(fw.Data(700, chunk(img, 700, 300)), status(kOtaReceiving, 512, 1000));
  // 512 + 488 reaches the announced 1000, yet the state stays at receiving: only End checks the
  // image and completes it.
  EXPECT_EQ(fw.Data(512, chunk(img, 512, 488)), status(kOtaReceiving, 1000, 1000));
  EXPECT_EQ(fw.End(), status(kOtaComplete, 1000, 1000));
  // The end confirmation may be lost: a repeated end reports the outcome again.
  EXPECT_EQ(fw.End(), status(kOtaComplete, 1000, 1000));
}

TEST(FirmwareReceiver, FailuresReportStateErrorWithACode) {
  const Bytes img = image(1000);
  struct Case {
    const char* name;
    std::function<std::optional<OtaStatus>(FirmwareReceiver&)> steps;
    OtaStatus want;
  };
  const std::vector<Case> cases{
      {"crc mismatch",
       [&](FirmwareReceiver& fw) {
         // Flipping one bit makes the checksum certain to differ, while the full 1000 bytes rule
         // out a size error.
         fw.Begin(1000, proto::Crc32(img) ^ 1);
         fw.Data(0, chunk(img, 0, 1000));
         return fw.End();
       },
       status(kOtaError, 1000, 1000, kOtaErrCRC)},
      {"image short at the end",
       [&](FirmwareReceiver& fw) {
         fw.Begin(1000, proto::Crc32(img));
         fw.Data(0, chunk(img, 0, 512));
         return fw.End();
       },
       status(kOtaError, 512, 1000, kOtaErrSize)},
      {"chunk beyond the announced size",
       [&](FirmwareReceiver& fw) {
         // The second chunk would reach 1000 of 600 bytes. It is refused whole, so the report
         // still says 512.
         fw.Begin(600, proto::Crc32(img));
         fw.Data(0, chunk(img, 0, 512));
         return fw.Data(512, chunk(img, 512, 488));
       },
       status(kOtaError, 512, 600, kOtaErrSize)},
      {"image too large", [&](FirmwareReceiver& fw) { return fw.Begin(FirmwareReceiver::kMaxImageSize + 1, 0); },
       status(kOtaError, 0, FirmwareReceiver::kMaxImageSize + 1, kOtaErrTooLarge)},
      {"end without a transfer", [&](FirmwareReceiver& fw) { return fw.End(); },
       status(kOtaError, 0, 0, kOtaErrNoTransfer)},
  };
  for (const Case& c : cases) {
    // A fresh receiver for each case, so that no error state carries over to the next.
    FirmwareReceiver fw(kTarget, {});
    EXPECT_EQ(c.steps(fw), c.want) << c.name;
  }
}

TEST(FirmwareReceiver, AbortDropsTheTransferAndBeginRestartsIt) {
  const Bytes img = image(600);
  FirmwareReceiver fw(kTarget, {});
  fw.Begin(600, proto::Crc32(img));
  fw.Data(0, chunk(img, 0, 512));
  EXPECT_EQ(fw.Abort(), status(kOtaIdle, 512, 600));
  // The offset is the right next one, but without a transfer the chunk gets no reply at all.
  EXPECT_EQ(fw.Data(512, chunk(img, 512, 88)), std::nullopt);

  EXPECT_EQ(fw.Begin(600, proto::Crc32(img)), status(kOtaReceiving, 0, 600));
  fw.Data(0, chunk(img, 0, 512));
  fw.Data(512, chunk(img, 512, 88));
  EXPECT_EQ(fw.End(), status(kOtaComplete, 600, 600));
}

TEST(FirmwareReceiver, QuirksWithholdConfirmationsOnly) {
  const Bytes img = image(1000);
  FirmwareReceiver fw(kTarget, FirmwareQuirks{.AckBegin = false, .StallChunksAt = 512, .AckEnd = false});
  EXPECT_EQ(fw.Begin(1000, proto::Crc32(img)), std::nullopt);
  EXPECT_EQ(fw.View().State, kOtaReceiving);
  EXPECT_EQ(fw.Data(0, chunk(img, 0, 512)), status(kOtaReceiving, 512, 1000));
  // The first chunk starts below 512 and is confirmed; this one starts at the stall offset, so it
  // is neither confirmed nor stored.
  EXPECT_EQ(fw.Data(512, chunk(img, 512, 488)), std::nullopt);
  EXPECT_EQ(fw.View().Received, 512U);

  // The stalled receiver above cannot reach a complete image, so the silent end needs one that
  // takes chunks.
  FirmwareReceiver quietEnd(kTarget, FirmwareQuirks{.AckBegin = true, .StallChunksAt = std::nullopt, .AckEnd = false});
  quietEnd.Begin(1000, proto::Crc32(img));
  quietEnd.Data(0, chunk(img, 0, 1000));
  EXPECT_EQ(quietEnd.End(), std::nullopt);
  EXPECT_EQ(quietEnd.View().State, kOtaComplete);
}

}  // namespace
}  // namespace marram::emulator
