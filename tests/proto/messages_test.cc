/*
 * Checks the reports a device sends, as payload bytes and as typed records. One table serves both
 * directions: ParsePayload must turn each payload into its record, and ReportMsg must turn the
 * record back into a frame that StreamDecoder reads as the same payload. The other tests go to the
 * edges: extreme field values, captured frames with every relation of announced to present length
 * that matters, reports one byte short or with extra bytes, and unknown types. The helpers on the
 * records are tested last.
 */
#include "proto/messages.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hex_bytes.h"
#include "proto/frame.h"
#include "proto/reports.h"

namespace marram::proto {
namespace {

// One payload per report with a distinct value in every field, and the
// record it stands for.
struct ReportCase {
  std::string name;
  std::uint8_t type;
  Bytes payload;
  Message record;
};

// Numbers are stored low byte first, and signals are signed bytes, so C4 is -60. In the captured
// frame, 14 00 announces 20 bytes: the 16 of the MPDU and 4 of frame check sequence, which the
// record leaves out. The distinct values make a field read at a wrong offset visible.
std::vector<ReportCase> ReportCases() {
  return {
      {"captured frame", MSG_CAPTURED_FRAME,
       HexBytes("02 01 24 01 C4 07 04 08 07 06 05 04 03 02 01 14 00"
                "80 00 00 00 FF FF FF FF FF FF 00 1A 2B 3C 4D 5E"
                "B4 25 07 39"),  // the frame check sequence: CRC-32 of the MPDU
       CapturedFrame{.RadioID = 2,
                     .Ch = {1, 36, 1},
                     .RSSI = -60,
                     .RateMCS = 7,
                     .Flags = 0x04,
                     .Timestamp = 0x0102030405060708,
                     .MPDU = HexBytes("80 00 00 00 FF FF FF FF FF FF 00 1A 2B 3C 4D 5E")}},
      {"energy detect", MSG_ED_RESULT, HexBytes("03 00 06 02 11 22 33 44 55 66 77 88 B5 34 12 01"),
       EdResult{.RadioID = 3,
                .Ch = {0, 6, 2},
                .Timestamp = 0x8877665544332211,
                .EdDBm = -75,
                .SweepID = 0x1234,
                .Calibrated = true}},
      {"status", MSG_STATUS,
       HexBytes("01 03 02 25 00 55 53 05 FA 00 10 27 00 00 40 42 0F 00 07 00 00 00 09 00 00 00 01 02"),
       StatusReport{.RadioID = 1,
                    .Mode = 3,
                    .Ch = {2, 37, 0},
                    .Country = "US",
                    .HopCount = 5,
                    .HopDwellMs = 250,
                    .UptimeS = 10000,
                    .Captured = 1000000,
                    .DroppedCRC = 7,
                    .DroppedBuf = 9,
                    .FWMajor = 1,
                    .FWMinor = 2}},
      {"incident", MSG_INCIDENT, HexBytes("00 03 00 1A 2B 3C 4D 5E 2C 01 0A 00 64 00 F4 01"),
       Incident{.RadioID = 0,
                .Reason = 3,
                .BSSID = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E},
                .Count = 300,
                .WindowS = 10,
                .Extra = 0x01F40064}},
      {"ota status", MSG_OTA_STATUS, HexBytes("01 02 00 02 00 00 00 10 00 00 05"),
       OtaStatus{.Target = 1, .State = 2, .Received = 512, .Total = 4096, .Err = 5}},
      {"radio caps", MSG_RADIO_CAPS, HexBytes("02 07 01 42 EC 01 05"),
       RadioCaps{
           .RadioID = 2, .BandMask = 7, .Features = 1, .HwID = 0x42, .MaxTxDBm = -20, .FWMajor = 1, .FWMinor = 5}},
  };
}

TEST(ParsePayload, ReadsEveryFieldAtItsOffset) {
  for (const ReportCase& c : ReportCases()) {
    EXPECT_EQ(ParsePayload(c.type, c.payload), c.record) << c.name;
  }
}

TEST(ReportMsg, WritesTheLayoutThatParsePayloadReads) {
  for (const ReportCase& c : ReportCases()) {
    // The record holds neither the captured length nor the frame check sequence, so ReportMsg has
    // to work out both for the payload to match.
    EXPECT_THAT(StreamDecoder().Feed(ReportMsg(c.record)), ::testing::ElementsAre(Frame{c.type, c.payload})) << c.name;
  }
}

TEST(ReportMsg, RoundTripsThroughTheDecoder) {
  // Limits of the fields: an empty and a largest MPDU, the lowest signal, and all bits set. The
  // largest MPDU consists of 0x5A, the first sync byte. The country is built with an explicit
  // length because it starts with a NUL, which would otherwise end the string.
  const std::vector<Message> records = {
      CapturedFrame{.RadioID = 1, .Ch = {}, .MPDU = {}},
      CapturedFrame{.RadioID = 3, .Ch = {2, 233, 2}, .RSSI = -128, .Flags = 0xFF, .MPDU = Bytes(kMaxMpduSize, 0x5A)},
      StatusReport{.Ch = {}, .Country = std::string("\x00\xff", 2), .HopDwellMs = 0xFFFF, .DroppedBuf = 0xFFFFFFFF},
      Incident{.Reason = 255, .BSSID = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, .Extra = 0xFFFFFFFF},
  };
  // One decoder serves all records, so bytes left over from one would disturb the next.
  StreamDecoder decoder;
  for (const Message& record : records) {
    const std::vector<Frame> frames = decoder.Feed(ReportMsg(record));
    ASSERT_EQ(frames.size(), 1U);
    EXPECT_LE(frames[0].Payload.size(), kMaxPayloadSize);
    EXPECT_EQ(ParsePayload(frames[0].Type, frames[0].Payload), record);
  }
}

TEST(ReportMsg, PadsAShortCountry) {
  const std::vector<Frame> frames = StreamDecoder().Feed(ReportMsg(StatusReport{.Ch = {}, .Country = "U"}));
  ASSERT_EQ(frames.size(), 1U);
  // The country starts at offset 5, after the radio, the mode and three channel bytes. A missing
  // second letter becomes a zero byte, which keeps the later fields in place.
  EXPECT_EQ(frames[0].Payload[5], 'U');
  EXPECT_EQ(frames[0].Payload[6], 0);
}

// The bytes 0, 1, 2, ... (mod 256).
Bytes Counting(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i);
  }
  return bytes;
}

TEST(ParsePayload, CapturedFrameSizes) {
  struct Case {
    std::size_t payloadSize;
    std::uint16_t captured;  // L
    std::optional<std::size_t> mpduSize;
  };
  // From a length of 4 on, the last four captured bytes are dropped as the frame check sequence:
  // 30 gives 26, and 5 gives 1. Shorter captures are kept whole, so 3 stays 3. A payload of 46
  // bytes is one short of 17 + 30 and is rejected.
  const std::vector<Case> cases = {
      {16, 0, std::nullopt},     {17, 0, 0}, {20, 3, 3}, {21, 4, 0}, {47, 30, 26},
      {46, 30, std::nullopt},    {30, 5, 1},  // bytes past 17 + L are ignored
      {17, 65535, std::nullopt},
  };
  for (const Case& c : cases) {
    // The 17-byte header announcing L, then bytes counting up from 0.
    Bytes payload;
    if (c.payloadSize >= kCapturedFrameHeaderSize) {
      // Zeros fill the header up to the length field, its last two bytes.
      payload = Bytes(kCapturedFrameHeaderSize - 2, 0x00);
      payload.push_back(static_cast<std::uint8_t>(c.captured));
      payload.push_back(static_cast<std::uint8_t>(c.captured >> 8));
      // These counting bytes are not a valid checksum for what precedes them, yet parsing
      // succeeds: the sequence is removed without being compared.
      const Bytes captured = Counting(c.payloadSize - kCapturedFrameHeaderSize);
      payload.insert(payload.end(), captured.begin(), captured.end());
    } else {
      payload = Bytes(c.payloadSize, 0x00);
    }

    const auto message = ParsePayload(MSG_CAPTURED_FRAME, payload);
    // Keeps a rejected payload (no value) apart from an accepted one with an empty MPDU.
    std::optional<Bytes> mpdu;
    if (message.has_value()) {
      mpdu = std::get<CapturedFrame>(*message).MPDU;
    }
    std::optional<Bytes> want;
    if (c.mpduSize.has_value()) {
      want = Counting(*c.mpduSize);
    }
    EXPECT_EQ(mpdu, want) << "payload " << c.payloadSize << ", L " << c.captured;
  }
}

TEST(ParsePayload, FixedReportsNeedTheirWholeLayoutAndIgnoreTheRest) {
  // The smallest payload size for each report of fixed layout.
  const std::vector<std::pair<std::uint8_t, std::size_t>> sizes = {
      {MSG_ED_RESULT, 16}, {MSG_STATUS, 28}, {MSG_INCIDENT, 16}, {MSG_OTA_STATUS, 11}, {MSG_RADIO_CAPS, 7},
  };
  Bytes bytes(40);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Distinct bytes, so reading beyond the layout would change the record. They also give the
    // incident a reason of 0x81, which does not stop it from being parsed.
    bytes[i] = static_cast<std::uint8_t>(0x80 + i);
  }
  for (const auto& [type, size] : sizes) {
    const ByteView all(bytes);
    EXPECT_EQ(ParsePayload(type, all.first(size - 1)), std::nullopt) << int{type};
    const auto exact = ParsePayload(type, all.first(size));
    EXPECT_TRUE(exact.has_value()) << int{type};
    // The 40-byte payload must give the same record as the exact size, so a longer payload is
    // still readable.
    EXPECT_EQ(ParsePayload(type, all), exact) << int{type};
  }
}

TEST(ParsePayload, OtherTypesYieldNothing) {
  // 64 bytes are more than the fixed layouts need, so the type decides here, not the length.
  const Bytes payload(64, 0x01);
  for (const int type : {0x00, 0x04, 0x05, 0x07, 0x0A, 0x7F, 0x81, 0x83, 0x94, 0xFF}) {
    EXPECT_EQ(ParsePayload(static_cast<std::uint8_t>(type), payload), std::nullopt) << type;
  }
}

TEST(Incident, Helpers) {
  const auto message = ParsePayload(MSG_INCIDENT, HexBytes("00 03 00 1A 2B 3C 4D 5E 00 00 00 00 64 00 F4 01"));
  // GTEST_FAIL leaves the test, so the record is not taken from an empty optional below.
  if (!message.has_value()) {
    GTEST_FAIL() << "not parsed";
  }
  const auto& incident = std::get<Incident>(*message);
  // The last four bytes form Extra, split into two 16-bit halves: the low one, 64 00, is 100 and
  // the high one, F4 01, is 500.
  EXPECT_EQ(incident.RetryRateX1000(), 100);
  EXPECT_EQ(incident.BaselineX1000(), 500);
  EXPECT_EQ(incident.BSSIDString(), "00:1a:2b:3c:4d:5e");
}

TEST(ReasonName, NamesTheTwelveCodes) {
  // A name's position is its code, so the order of this list matters. The first code past the end,
  // 12, has no name.
  const std::vector<std::string_view> names = {
      "deauth_flood",       "disassoc_flood",     "evil_twin",    "retry_rate_anomaly",
      "broadcast_deauth",   "broadcast_disassoc", "beacon_flood", "karma",
      "security_downgrade", "assoc_flood",        "auth_flood",   "ap_silent",
  };
  for (std::size_t code = 0; code < names.size(); ++code) {
    EXPECT_EQ(ReasonName(static_cast<std::uint8_t>(code)), names[code]) << code;
  }
  EXPECT_EQ(ReasonName(12), std::nullopt);
  EXPECT_EQ(ReasonName(255), std::nullopt);
}

TEST(RadioCaps, SupportsBand) {
  // Bits 0 and 2 of the mask stand for bands 0 and 2. Features has all bits but the lowest set,
  // which shows that TrueEnergyDetect looks at bit 0 alone.
  const RadioCaps caps{.BandMask = 0b101, .Features = 0xFE};
  EXPECT_TRUE(caps.SupportsBand(0));
  EXPECT_FALSE(caps.SupportsBand(1));
  EXPECT_TRUE(caps.SupportsBand(2));
  EXPECT_FALSE(caps.TrueEnergyDetect());
  const RadioCaps all{.BandMask = 0xFF, .Features = 0x01};
  // The mask has eight bits, so band 8 and up are unsupported even when all are set. From 32 on, a
  // plain 32-bit shift by the band would be undefined, so the range matters before shifting.
  for (const unsigned band : {8U, 31U, 32U, 200U}) {
    EXPECT_FALSE(all.SupportsBand(band)) << band;
  }
  EXPECT_TRUE(all.TrueEnergyDetect());
}

}  // namespace
}  // namespace marram::proto
