/*
 * Checks the frames TrafficOnBand supplies for bands 0 and 1 by running them through the host's
 * own decoders, and collects the subtype names seen on each band.
 */
#include "dongle-emulator/neighbourhood.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "decode/frame.h"
#include "decode/mgmt.h"

namespace marram::emulator {
namespace {

// Every frame on the air decodes on the host as what it claims to be.
TEST(TrafficOnBand, EveryFrameDecodes) {
  for (const std::uint8_t band : {std::uint8_t{0}, std::uint8_t{1}}) {
    std::set<std::string> kinds;
    for (const Overheard& heard : TrafficOnBand(band)) {
      // Asserted, since the header is dereferenced below.
      const auto header = decode::ParseMACHeader(heard.MPDU);
      ASSERT_TRUE(header.has_value()) << header.error().Message();
      kinds.insert(std::string(header->FC.SubtypeName()));
      if (header->FC.Subtype == decode::kSubtypeBeacon || header->FC.Subtype == decode::kSubtypeProbeResponse) {
        EXPECT_TRUE(decode::ParseBeaconOrProbeResp(*header, heard.MPDU).has_value());
      }
      EXPECT_GE(heard.RSSIBase, -95);
      EXPECT_LE(heard.RSSIBase, -20);
    }
    // Comparing whole sets fails on a missing kind as well as on an unexpected one.
    EXPECT_EQ(kinds, (std::set<std::string>{"beacon", "probe_req", "probe_resp", "data", "rts", "cts", "ack"}))
        << "band " << int(band);
  }
  // An unknown band gives no traffic rather than an error.
  EXPECT_TRUE(TrafficOnBand(2).empty());
}

}  // namespace
}  // namespace marram::emulator
