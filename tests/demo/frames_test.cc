/*
 * Pins the 802.11 management frames that the demo builders produce, from two sides. Some tests
 * compare a frame with octets written out by hand, and others pass it through the host's decoder
 * and check the fields that come back. The inputs are the shared tables of access points and
 * clients, so a change to those tables has to be matched by the literals and case rows here.
 */
#include "demo/frames.h"

#include <gtest/gtest.h>

#include "common/hex.h"
#include "decode/frame.h"
#include "decode/mgmt.h"
#include "demo/network.h"

namespace marram::demo {
namespace {

Bytes hex(std::string_view text) {
  std::optional<Bytes> bytes = ParseHex(text);
  EXPECT_TRUE(bytes.has_value()) << "bad hex literal: " << text;
  // EXPECT does not end the test, so a bad literal yields empty bytes here instead of reading an
  // empty optional.
  return bytes.value_or(Bytes{});
}

TEST(RsnIE, CcmpWithTheGivenAkmSuite) {
  const auto rsn = rsnIE(8);
  EXPECT_EQ(Bytes(rsn.begin(), rsn.end()), hex("0100 000FAC04 0100 000FAC04 0100 000FAC08 0000"));
}

TEST(BuildBeacon, LaysOutHeaderFixedFieldsAndElements) {
  EXPECT_EQ(buildBeacon(kAPs[0]),
            hex("8000 0000 ffffffffffff 50c7bf112233 50c7bf112233 0000"   // header
                "0000000000000000 6400 1100"                              // timestamp, interval, capability
                "000b 486f6d654e6574776f726b"                             // SSID HomeNetwork
                "030106"                                                  // DS parameter set: channel 6
                "3014 0100 000FAC04 0100 000FAC04 0100 000FAC02 0000"));  // RSN, PSK
}

// What the host's decoder makes of each access point's beacon.
TEST(BuildBeacon, DecodesAsEachAccessPoint) {
  struct Case {
    const AP& ap;
    std::string security;
    std::uint16_t capability;
  };
  // The capability is the same for wpa2 and wpa3, so the decoder can tell those rows apart only by
  // the RSN element.
  const Case cases[] = {
      {kAPs[0], "wpa2", 0x0011}, {kAPs[1], "wpa3", 0x0011}, {kAPs[2], "open", 0x0001},
      {kAPs[3], "wpa2", 0x0011}, {kAPs[4], "wpa2", 0x0011}, {kEvilTwin, "open", 0x0001},
  };
  for (const Case& c : cases) {
    const Bytes beacon = buildBeacon(c.ap);
    const auto header = decode::ParseMACHeader(beacon);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->FC.Subtype, decode::kSubtypeBeacon);
    const auto info = decode::ParseBeaconOrProbeResp(*header, beacon);
    ASSERT_TRUE(info.has_value()) << info.error().Message();
    EXPECT_EQ(info->BSSID, MacString(c.ap.BSSID));
    EXPECT_EQ(info->SSID, c.ap.SSID);
    EXPECT_EQ(info->Channel, c.ap.Channel);
    EXPECT_EQ(info->Security, c.security) << c.ap.SSID;
    EXPECT_EQ(info->BeaconIntervalTU, 100);
    // Offset 34 is the 24-octet header plus 8 of timestamp and 2 of interval; the field is
    // little-endian.
    EXPECT_EQ(beacon[34] | beacon[35] << 8, c.capability);
    // 41 is header 24, fixed fields 12, SSID element header 2 and channel element 3. RSN adds 2 +
    // 20, so HomeNetwork gives 41 + 11 + 22 = 74.
    EXPECT_EQ(beacon.size(), 41 + c.ap.SSID.size() + (c.ap.Privacy ? 22 : 0));
  }
}

TEST(BuildProbeResponse, IsTheBeaconAddressedToTheClient) {
  const Bytes response = buildProbeResponse(kAPs[1], kClients[2].MAC);
  Bytes beacon = buildBeacon(kAPs[1]);
  // Only the subtype octet and the receiver address at offset 4 may differ from the beacon.
  beacon[0] = 0x50;
  std::copy(kClients[2].MAC.begin(), kClients[2].MAC.end(), beacon.begin() + 4);
  EXPECT_EQ(response, beacon);
}

TEST(BuildProbeRequest, CarriesOnlyTheProbedSsid) {
  const Bytes directed = buildProbeRequest(kClients[0]);
  EXPECT_EQ(directed, hex("4000 0000 ffffffffffff b827ebaabbcc ffffffffffff 0000 000b 486f6d654e6574776f726b"));

  const Bytes wildcard = buildProbeRequest(kClients[1]);
  // 24 octets of header plus an SSID element of length zero, which is what makes the probe a
  // wildcard.
  ASSERT_EQ(wildcard.size(), 26U);
  const auto header = decode::ParseMACHeader(wildcard);
  ASSERT_TRUE(header.has_value());
  const auto info = decode::ParseProbeRequest(*header, wildcard);
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->Wildcard);
  EXPECT_TRUE(info->Randomized);
}

TEST(BuildDeauth, TargetsTheVictimWithReason7) {
  const Bytes deauth = buildDeauth(kDeauthTarget, kDeauthVictim);
  EXPECT_EQ(deauth, hex("c000 0000 aaaaaaaaaaaa 50c7bf112233 50c7bf112233 0000 0700"));
}

TEST(MustMAC, ParsesEitherCase) {
  EXPECT_EQ(mustMAC("aB:cD:01:Ef:23:45"), (MacBytes{0xab, 0xcd, 0x01, 0xef, 0x23, 0x45}));
}

TEST(MustMACDeathTest, BadLiteralStopsTheProgram) {
  EXPECT_DEATH(mustMAC("zz:00:00:00:00:00"), "demo: invalid hex digit in a MAC literal");
  // Too few digits must stop the program with the same message as a wrong digit.
  EXPECT_DEATH(mustMAC("00:00:00"), "demo: invalid hex digit in a MAC literal");
}

}  // namespace
}  // namespace marram::demo
