/*
 * Turns captured frames into rows and checks the JSON text they serialize to. A frame is built
 * byte by byte, parsed by ParseMACHeader and handed with its capture data to DescribeFrame, whose
 * row goes through ToJson. Comparing whole strings pins key order as well as values, and a null
 * header covers the frame that could not be decoded.
 */
#include "decode/frame_row.h"

#include <gtest/gtest.h>

#include "decode/frame_builder.h"

namespace marram::decode {
namespace {

std::string json(const FrameRow& row) {
  JsonWriter w;
  ToJson(w, row);
  return w.Take();
}

// The fraction .25 is exact in binary floating point, so the printed timestamp has no rounding
// digits.
constexpr Capture kCapture{.TS = 1700000000.25, .RadioID = 2, .Band = 1, .Channel = 36, .Width = 0, .RSSI = -61};

TEST(FrameRow, DecodedHeaderGivesLabelsAndAddresses) {
  const Bytes mpdu = testing::FrameBuilder()
                         .FC(0, 8)
                         .U16(0)
                         .Mac({0xff, 0xff, 0xff, 0xff, 0xff, 0xff})
                         .Mac({0x50, 0xc7, 0xbf, 0x11, 0x22, 0x33})
                         .Mac({0x50, 0xc7, 0xbf, 0x11, 0x22, 0x33})
                         .U16(0)
                         .Build();
  const auto header = ParseMACHeader(mpdu);
  ASSERT_TRUE(header.has_value());
  // mpdu_len 24 is 2 (Frame Control) + 2 (Duration) + 3 * 6 (addresses) + 2 (Sequence Control).
  EXPECT_EQ(json(DescribeFrame(kCapture, mpdu.size(), &*header)),
            R"({"ts":1700000000.25,"radio_id":2,"band":1,"channel":36,"width":0,"rssi":-61,"truncated":false,)"
            R"("mpdu_len":24,"type":"management","subtype":"beacon","addr1":"ff:ff:ff:ff:ff:ff",)"
            R"("addr2":"50:c7:bf:11:22:33","addr3":"50:c7:bf:11:22:33"})");
}

TEST(FrameRow, AckHasZeroSecondAddressAndNoThird) {
  const Bytes mpdu = testing::FrameBuilder().FC(1, 13).U16(0).Mac({1, 2, 3, 4, 5, 6}).Build();
  const auto header = ParseMACHeader(mpdu);
  ASSERT_TRUE(header.has_value());
  const FrameRow row = DescribeFrame(kCapture, mpdu.size(), &*header);
  ASSERT_TRUE(row.Decoded.has_value());
  EXPECT_EQ(row.Decoded->Subtype, "ack");
  // An absent second address is printed as zeros, while an absent third one drops its key.
  EXPECT_EQ(row.Decoded->Addr2, "00:00:00:00:00:00");
  EXPECT_EQ(json(row).find("addr3"), std::string::npos);
}

TEST(FrameRow, UndecodableFrameLeavesHeaderKeysOut) {
  Capture capture = kCapture;
  capture.Truncated = true;
  EXPECT_EQ(json(DescribeFrame(capture, 1, nullptr)),
            R"({"ts":1700000000.25,"radio_id":2,"band":1,"channel":36,"width":0,"rssi":-61,"truncated":true,)"
            R"("mpdu_len":1})");
}

}  // namespace
}  // namespace marram::decode
