/*
 * Checks how a Radio's band and feature bits are read, and the exact JSON text that ToJson appends
 * for it. The JSON is compared as text, so the order of keys, the form of numbers and the absence
 * of optional keys are all fixed here. One JsonWriter serves the three JSON cases in turn, and
 * each Take must leave it empty for the next.
 */
#include "radios/radio.h"

#include <gtest/gtest.h>

#include "common/json_writer.h"

namespace marram::radios {
namespace {

TEST(Radio, SupportsBand) {
  Radio r;
  r.BandMask = 0xFF;
  EXPECT_TRUE(r.SupportsBand(0));
  EXPECT_TRUE(r.SupportsBand(7));
  // 0xFF sets bits 0 to 7. Bands 8 and 31 are unset bits, while shifting a 32-bit value by 32 or
  // more is undefined in C++, so larger numbers need their own answer.
  EXPECT_FALSE(r.SupportsBand(8));
  EXPECT_FALSE(r.SupportsBand(31));
  EXPECT_FALSE(r.SupportsBand(32));
  EXPECT_FALSE(r.SupportsBand(1000));
  r.BandMask = 0x05;
  EXPECT_TRUE(r.SupportsBand(0));
  EXPECT_FALSE(r.SupportsBand(1));
  EXPECT_TRUE(r.SupportsBand(2));
  EXPECT_FALSE(r.TrueEnergyDetect());
  r.Features = 0x03;
  EXPECT_TRUE(r.TrueEnergyDetect());
}

TEST(Radio, Json) {
  Radio r{.RadioID = 1,
          .Port = "COM3",
          .BandMask = 3,
          .Features = 1,
          .HwID = 2,
          .MaxTxDBm = -4,
          .FWMajor = 1,
          .FWMinor = 9,
          .HasCaps = true,
          .Mode = 1,
          .Band = 0,
          .Channel = 6,
          .Width = 1,
          .HopCount = 3,
          .HopDwellMs = 200,
          .Frames = 42,
          .LastSeen = 1765870000.25,
          .Role = ""};
  JsonWriter w;
  ToJson(w, r);
  EXPECT_EQ(w.Take(),
            R"({"radio_id":1,"port":"COM3","band_mask":3,"features":1,"hw_id":2,"max_tx_dbm":-4,"fw_major":1,)"
            R"("fw_minor":9,"has_caps":true,"mode":1,"band":0,"channel":6,"width":1,"hop_count":3,)"
            R"("hop_dwell_ms":200,"frames":42,"last_seen":1765870000.25,"uptime_s":0,"radio_captured":0,)"
            R"("radio_dropped_crc":0,"radio_dropped_buf":0,"last_report":0,"link":"down"})");
  // The radio's own health follows the keys there were before it, after the
  // optional ones.
  r.DroppedFrames = 2;
  r.Role = "survey";
  // Above 2147483647, so a signed 32-bit counter would print it as a negative number.
  r.UptimeS = 4000000000;
  r.RadioCaptured = 1234;
  r.RadioDroppedCRC = 5;
  r.RadioDroppedBuf = 6;
  r.LastReport = 1765870000.5;
  r.LinkUp = true;
  ToJson(w, r);
  EXPECT_TRUE(w.Take().ends_with(
      R"("last_seen":1765870000.25,"dropped_frames":2,"role":"survey","uptime_s":4000000000,"radio_captured":1234,)"
      R"("radio_dropped_crc":5,"radio_dropped_buf":6,"last_report":1765870000.5,"link":"up"})"));

  // Mode, band and channel start at -1 because 0 is a real band, as in the first case.
  ToJson(w, Radio{});
  EXPECT_EQ(w.Take(), R"({"radio_id":0,"port":"","band_mask":0,"features":0,"hw_id":0,"max_tx_dbm":0,"fw_major":0,)"
                      R"("fw_minor":0,"has_caps":false,"mode":-1,"band":-1,"channel":-1,"width":0,"hop_count":0,)"
                      R"("hop_dwell_ms":0,"frames":0,"last_seen":0,"uptime_s":0,"radio_captured":0,)"
                      R"("radio_dropped_crc":0,"radio_dropped_buf":0,"last_report":0,"link":"down"})");
}

}  // namespace
}  // namespace marram::radios
