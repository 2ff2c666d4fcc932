/*
 * Feeds hand-built 802.11 frames to the management body parsers and checks both the decoded fields
 * and the exact error texts. A test assembles the MPDU with the frame-building helpers, decodes
 * its MAC header with HeaderOf, and passes header and bytes together, because a parser takes the
 * frame type and the start of the body from the header and the content from the bytes. Parsers
 * return a Result, so tests of good frames assert success before they dereference it. Larger tests
 * are tables whose loop adds the case name to its failure messages. One test alters the decoded
 * header by hand to make it disagree with the bytes.
 */
#include "decode/mgmt.h"

#include <gtest/gtest.h>

#include <string>

#include "decode/action.h"
#include "decode/eapol.h"
#include "decode/frame_builder.h"
#include "decode/header_of.h"
#include "decode/join.h"

namespace marram::decode {
namespace {

using testing::BeaconStart;
using testing::FrameBuilder;
using testing::HeaderOf;
using testing::kCapabilityESS;
using testing::kCapabilityPrivacy;
using testing::ManagementHeader;
using testing::RSNPayload;
using testing::WPA1Payload;

constexpr MacBytes kClient = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// The first octet 0xda has the 0x02 bit set, which marks a locally administered address, while
// kClient's 0x00 has it clear. The Randomized expectations below rest on that difference.
constexpr MacBytes kRandomClient = {0xda, 0xa1, 0x19, 0x00, 0x00, 0x01};
// kAP and kBSSID differ only in the last octet, cc against cd, so a parser that reports the
// transmitter address in place of the BSSID fails the string comparisons.
constexpr MacBytes kAP = {0x24, 0x5a, 0x4c, 0xaa, 0xbb, 0xcc};
constexpr MacBytes kBSSID = {0x24, 0x5a, 0x4c, 0xaa, 0xbb, 0xcd};
constexpr MacBytes kBroadcast = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Derives the header from the same bytes it passes on, so the body offset always fits the frame.
// Tests that need a mismatched header have to call the parser directly.
Result<BeaconInfo> parseBeacon(const Bytes& mpdu) {
  return ParseBeaconOrProbeResp(HeaderOf(mpdu), mpdu);
}

TEST(ParseBeaconOrProbeResp, ReadsFixedFieldsAndElements) {
  // Spelled out field by field instead of using BeaconStart: frame control, duration, three
  // addresses and sequence control make the 24-byte header, then timestamp (8), interval (2) and
  // capabilities (2) make the 12 fixed body bytes. The elements start right after those.
  const Bytes mpdu = FrameBuilder()
                         .FC(0, 8)
                         .U16(0)
                         .Mac(kBroadcast)
                         .Mac(kAP)  // transmitter differs from the BSSID on purpose
                         .Mac(kBSSID)
                         .U16(0x0010)
                         .Fill(8, 0x5a)
                         .U16(102)
                         .U16(kCapabilityESS | kCapabilityPrivacy)
                         .Element(0, "home net")
                         .Element(1, {0x82, 0x84, 0x8b, 0x96})
                         .Element(3, {6})
                         .Element(48, RSNPayload({testing::kAKMPSK}))
                         .Build();
  const auto info = parseBeacon(mpdu);
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  EXPECT_EQ(info->BSSID, "24:5a:4c:aa:bb:cd");
  EXPECT_EQ(info->SSID, "home net");
  EXPECT_EQ(info->Channel, 6);
  EXPECT_TRUE(info->Privacy);
  // The label needs both inputs: the privacy bit says the network is protected, and the RSN
  // element, which lists only the PSK suite, narrows that to wpa2.
  EXPECT_EQ(info->Security, "wpa2");
  EXPECT_EQ(info->BeaconIntervalTU, 102);
  EXPECT_EQ(info->Capabilities, kCapabilityESS | kCapabilityPrivacy);
}

TEST(ParseBeaconOrProbeResp, TimestampIsLittleEndian) {
  const Bytes mpdu = ManagementHeader(8, kBroadcast, kAP, kBSSID)
                         .Raw({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88})
                         .U16(100)
                         .U16(kCapabilityESS)
                         .Build();
  const auto info = parseBeacon(mpdu);
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  // The first byte in the frame, 0x01, ends up least significant and the last, 0x88, most
  // significant. Because 0x88 has its top bit set, the value lies beyond the signed 64-bit range.
  EXPECT_EQ(info->Timestamp, 0x8807060504030201U);
}

TEST(ParseBeaconOrProbeResp, ChannelSwitchFromTheElements) {
  // Each call returns a fresh builder, so the two frames below share their first elements and
  // differ only in element 37.
  const auto beacon = [] { return BeaconStart(kBSSID, kCapabilityESS).Element(0, "net").Element(3, {6}); };
  // The three bytes of element 37 are, in order, the mode, the new channel and the count.
  const auto info = parseBeacon(beacon().Element(37, {1, 11, 5}).Build());
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  ASSERT_TRUE(info->Switch.has_value());
  EXPECT_EQ(info->Switch->Mode, 1);
  EXPECT_EQ(info->Switch->NewChannel, 11);
  EXPECT_EQ(info->Switch->Count, 5);
  // An announced switch does not overwrite the current channel: Channel keeps the 6 from element 3
  // while the 11 is reported only in Switch.
  EXPECT_EQ(info->Channel, 6);

  // Without element 37 the optional stays empty, so a caller can tell no announcement from one
  // whose fields are zero.
  const auto plain = parseBeacon(beacon().Build());
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_FALSE(plain->Switch.has_value());
}

TEST(ParseBeaconOrProbeResp, ProbeResponsesParseLikeBeacons) {
  // A probe response has the same fixed fields and elements as a beacon, so one parser serves both
  // and only the subtype in the header differs.
  const Bytes mpdu = BeaconStart(kBSSID, kCapabilityESS, 100, kSubtypeProbeResponse).Element(0, "cafe").Build();
  const auto info = parseBeacon(mpdu);
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  EXPECT_EQ(info->SSID, "cafe");
  EXPECT_EQ(info->Security, "open");
}

// Missing, empty or cut-off elements are not errors. The parse still succeeds, with SSID left as
// the empty string and Channel as 0.
TEST(ParseBeaconOrProbeResp, SSIDAndChannelEdgeCases) {
  struct Case {
    std::string name;
    Bytes mpdu;
    std::string ssid;
    int channel;
  };
  // In the truncation cases an element declares more bytes than follow, for instance element 50
  // with length 8 and 3 bytes left; what was read before it, here "net", is kept. The NUL SSID is
  // built with a count because a plain literal would end at its first NUL. The 0xff literal is
  // split in two because the following 'a' would otherwise be read as another digit of the hex
  // escape.
  const Case cases[] = {
      {"no elements", BeaconStart(kBSSID, 0).Build(), "", 0},
      {"no ds parameter set", BeaconStart(kBSSID, 0).Element(0, "x").Build(), "x", 0},
      {"empty ds parameter set", BeaconStart(kBSSID, 0).Element(3, {}).Build(), "", 0},
      {"empty ssid element", BeaconStart(kBSSID, 0).Element(0, "").Element(3, {11}).Build(), "", 11},
      {"hidden ssid of nul bytes", BeaconStart(kBSSID, 0).Element(0, {0, 0, 0}).Build(), std::string(3, '\0'), 0},
      {"ssid kept byte for byte", BeaconStart(kBSSID, 0).Element(0, {' ', 0xff, 'a', ' '}).Build(),
       std::string(" \xff"
                   "a "),
       0},
      {"first ssid and first ds win",
       BeaconStart(kBSSID, 0).Element(0, "one").Element(3, {1}).Element(0, "two").Element(3, {2}).Build(), "one", 1},
      {"ds after a truncated element is lost",
       BeaconStart(kBSSID, 0).Element(0, "net").U8(50).U8(8).Raw({1, 2, 3}).Build(), "net", 0},
      {"truncated ds element", BeaconStart(kBSSID, 0).Element(0, "net").U8(3).U8(1).Build(), "net", 0},
  };
  for (const Case& c : cases) {
    const auto info = parseBeacon(c.mpdu);
    ASSERT_TRUE(info.has_value()) << c.name << ": " << info.error().Message();
    EXPECT_EQ(info->SSID, c.ssid) << c.name;
    EXPECT_EQ(info->Channel, c.channel) << c.name;
  }
}

// The privacy bit is decisive: when it is clear the label is "open" whatever elements are present.
// When it is set, neither element gives "wep", a WPA element alone "wpa", and both kinds together
// "wpa/wpa2", even if the RSN element offers SAE. An RSN element alone gives "wpa3" if one of its
// AKM suites is 8, 9 or 12 in this table, and otherwise "wpa2", which is also the fallback when
// the AKM list cannot be read.
TEST(ParseBeaconOrProbeResp, SecurityLabel) {
  // An RSN payload whose AKM count claims three suites while only the PSK suite fits.
  const Bytes akmCountTooHigh =
      FrameBuilder().U16(1).Suite(4).U16(1).Suite(4).U16(3).Suite(testing::kAKMPSK).Raw({0x00, 0x0f, 0xac}).Build();
  // The same with SAE first: the suites that fit are still judged.
  const Bytes saeThenMissingSuites = FrameBuilder().U16(1).Suite(4).U16(1).Suite(4).U16(3).Suite(8).Build();
  // Two pairwise suites move the AKM list four bytes further.
  const Bytes twoPairwise = FrameBuilder().U16(1).Suite(4).U16(2).Suite(4).Suite(2).U16(1).Suite(8).Build();
  // A pairwise count that runs past the payload leaves no AKM list.
  const Bytes pairwiseCountTooHigh = FrameBuilder().U16(1).Suite(4).U16(5).Suite(4).U16(1).Suite(8).Build();
  // SAE bytes after an AKM count of zero are not suites.
  const Bytes zeroAKMs = FrameBuilder().U16(1).Suite(4).U16(1).Suite(4).U16(0).Suite(8).Build();
  // Suite type 8 under the Microsoft OUI is not SAE.
  const Bytes saeTypeOtherOUI =
      FrameBuilder().U16(1).Suite(4).U16(1).Suite(4).U16(1).Suite(8, {0x00, 0x50, 0xf2}).Build();

  struct Case {
    std::string name;
    std::uint16_t capability;
    // Kept as a builder rather than a finished frame, so the loop can place the elements behind
    // fixed fields that carry this case's capability bits.
    FrameBuilder elements;
    std::string security;
  };
  // An RSN payload holds version (2), group suite (4), pairwise count (2) and pairwise suites (4
  // each), then AKM count (2) and AKM suites. With one pairwise suite the AKM count sits at offset
  // 12, with two at 16. A pairwise count of 5 would put it at 8 + 5 * 4 = 28, beyond the 18 bytes
  // of that payload, so no AKM is found and the label is "wpa2". The WMM case shares element 221
  // and the OUI with WPA and differs in the type byte, 2 instead of 1, so it must not count as
  // WPA.
  const Case cases[] = {
      {"privacy clear", kCapabilityESS, FrameBuilder(), "open"},
      {"privacy clear with rsn", kCapabilityESS, FrameBuilder().Element(48, RSNPayload({8})), "open"},
      {"privacy clear with wpa", kCapabilityESS, FrameBuilder().Element(221, WPA1Payload()), "open"},
      {"privacy alone", kCapabilityPrivacy, FrameBuilder().Element(0, "x"), "wep"},
      {"privacy with wmm only", kCapabilityPrivacy, FrameBuilder().Element(221, {0x00, 0x50, 0xf2, 0x02, 0x01}), "wep"},
      {"wpa element", kCapabilityPrivacy, FrameBuilder().Element(221, WPA1Payload()), "wpa"},
      {"rsn psk", kCapabilityPrivacy, FrameBuilder().Element(48, RSNPayload({2})), "wpa2"},
      {"rsn 802.1x", kCapabilityPrivacy, FrameBuilder().Element(48, RSNPayload({1})), "wpa2"},
      {"rsn sae", kCapabilityPrivacy, FrameBuilder().Element(48, RSNPayload({8})), "wpa3"},
      {"rsn psk beside sae", kCapabilityPrivacy, FrameBuilder().Element(48, RSNPayload({2, 8})), "wpa3"},
      {"rsn ft over sae", kCapabilityPrivacy, FrameBuilder().Element(48, RSNPayload({4, 9})), "wpa3"},
      {"rsn suite b 192", kCapabilityPrivacy, FrameBuilder().Element(48, RSNPayload({12})), "wpa3"},
      {"rsn and wpa", kCapabilityPrivacy, FrameBuilder().Element(221, WPA1Payload()).Element(48, RSNPayload({2})),
       "wpa/wpa2"},
      {"rsn sae beside psk and wpa", kCapabilityPrivacy,
       FrameBuilder().Element(48, RSNPayload({2, 8})).Element(221, WPA1Payload()), "wpa/wpa2"},
      {"first rsn element decides", kCapabilityPrivacy,
       FrameBuilder().Element(48, RSNPayload({2})).Element(48, RSNPayload({8})), "wpa2"},
      {"rsn shorter than 8 bytes", kCapabilityPrivacy, FrameBuilder().Element(48, {1, 0, 0, 0x0f, 0xac, 4, 1}), "wpa2"},
      {"akm count claims more suites than fit", kCapabilityPrivacy, FrameBuilder().Element(48, akmCountTooHigh),
       "wpa2"},
      {"sae fits before the missing suites", kCapabilityPrivacy, FrameBuilder().Element(48, saeThenMissingSuites),
       "wpa3"},
      {"two pairwise suites", kCapabilityPrivacy, FrameBuilder().Element(48, twoPairwise), "wpa3"},
      {"pairwise count past the payload", kCapabilityPrivacy, FrameBuilder().Element(48, pairwiseCountTooHigh), "wpa2"},
      {"akm count zero", kCapabilityPrivacy, FrameBuilder().Element(48, zeroAKMs), "wpa2"},
      {"sae type under another oui", kCapabilityPrivacy, FrameBuilder().Element(48, saeTypeOtherOUI), "wpa2"},
  };
  for (const Case& c : cases) {
    // Raw appends the case's elements directly after the 12 fixed bytes. For an empty builder the
    // body simply ends there.
    const auto info = parseBeacon(BeaconStart(kBSSID, c.capability).Raw(c.elements.Build()).Build());
    ASSERT_TRUE(info.has_value()) << c.name << ": " << info.error().Message();
    EXPECT_EQ(info->Security, c.security) << c.name;
  }
}

TEST(ParseBeaconOrProbeResp, Errors) {
  struct Case {
    std::string name;
    Bytes mpdu;
    std::string error;
  };
  // Type and subtype are checked before the length: the probe request has no body and the action
  // frame only 4 bytes, yet both are refused for their type. The limit of 12 is timestamp,
  // interval and capabilities; 11 bytes fail here, while a bare BeaconStart with no elements
  // parses in the edge cases above.
  const Case cases[] = {
      {"probe request", ManagementHeader(4, kBroadcast, kClient, kBroadcast).Build(),
       "decode: not a beacon or probe response (type=0 subtype=0x4)"},
      {"action", ManagementHeader(13, kAP, kClient, kAP).Fill(4).Build(),
       "decode: not a beacon or probe response (type=0 subtype=0xd)"},
      {"qos data", FrameBuilder().FC(2, 8, testing::kFromDS).Fill(40).Build(),
       "decode: not a beacon or probe response (type=2 subtype=0x8)"},
      {"no body", ManagementHeader(8, kBroadcast, kAP, kAP).Build(),
       "decode: beacon/probe-resp body too short (0 bytes, need 12)"},
      {"body of 11 bytes", ManagementHeader(8, kBroadcast, kAP, kAP).Fill(11).Build(),
       "decode: beacon/probe-resp body too short (11 bytes, need 12)"},
  };
  for (const Case& c : cases) {
    const auto info = parseBeacon(c.mpdu);
    // Stops the test before error() is read from a result that holds a value.
    ASSERT_FALSE(info.has_value()) << c.name;
    EXPECT_EQ(info.error().Message(), c.error) << c.name;
  }
}

TEST(BodyParsers, HeaderClaimingMoreThanTheMPDUHoldsReadsNothingOutside) {
  const Bytes beacon = BeaconStart(kBSSID, kCapabilityPrivacy).Element(0, "net").Build();
  MACHeader header = HeaderOf(beacon);
  // The offset now lies 100 bytes past the end. Subtracting it from the unsigned size would wrap
  // to a huge length, so each parser has to treat such a body as empty, which the messages confirm
  // by reporting 0 bytes.
  header.BodyOffset = beacon.size() + 100;
  EXPECT_EQ(ParseBeaconOrProbeResp(header, beacon).error().Message(),
            "decode: beacon/probe-resp body too short (0 bytes, need 12)");
  // Only the header changes from here on; the bytes remain those of the beacon. Each parser checks
  // the type in the header first, so the subtype must match it before the length check can be
  // reached.
  header.FC.Subtype = kSubtypeDeauthentication;
  EXPECT_EQ(ParseDeauthOrDisassoc(header, beacon).error().Message(),
            "decode: deauth/disassoc body too short (0 bytes)");
  header.FC.Subtype = kSubtypeProbeRequest;
  // A probe request has no fixed fields and therefore no minimum length. An empty body is a valid
  // wildcard request, not an error.
  const auto probe = ParseProbeRequest(header, beacon);
  ASSERT_TRUE(probe.has_value());
  EXPECT_TRUE(probe->Wildcard);
  header.FC.Subtype = kSubtypeAuthentication;
  EXPECT_EQ(ParseAuthentication(header, beacon).error().Message(),
            "decode: authentication body too short (0 bytes, need 6)");
  header.FC.Subtype = kSubtypeAssocRequest;
  EXPECT_EQ(ParseAssocRequest(header, beacon).error().Message(),
            "decode: assoc/reassoc request body too short (0 bytes, need 4)");
  header.FC.Subtype = kSubtypeAction;
  EXPECT_EQ(ParseChannelSwitchAction(header, beacon).error().Message(),
            "decode: action body too short (0 bytes, need 2)");
  // EAPOL travels in data frames, so here the type has to change along with the subtype.
  header.FC.Type = kTypeData;
  header.FC.Subtype = 0;
  EXPECT_EQ(ParseEapolKey(header, beacon).error().Message(), "decode: data body too short (0 bytes, need 8)");
}

// The first SSID element alone decides: if it is empty or missing the request is a wildcard, and a
// later SSID element cannot change that in either direction.
TEST(ParseProbeRequest, WildcardAndDirected) {
  struct Case {
    std::string name;
    Bytes mpdu;
    std::string ssid;
    bool wildcard;
  };
  const auto probe = [] { return ManagementHeader(4, kBroadcast, kClient, kBroadcast); };
  // The truncated case declares 4 SSID bytes but holds 2. The element is dropped whole, so the
  // result is a wildcard and not a request directed at "ho".
  const Case cases[] = {
      {"empty ssid element", probe().Element(0, "").Element(1, {0x02, 0x04}).Build(), "", true},
      {"no ssid element", probe().Element(1, {0x02, 0x04}).Build(), "", true},
      {"no body", probe().Build(), "", true},
      {"directed", probe().Element(0, "home").Element(1, {0x02}).Build(), "home", false},
      {"later ssid elements ignored", probe().Element(0, "").Element(0, "home").Build(), "", true},
      {"directed despite a later empty ssid", probe().Element(0, "home").Element(0, "").Build(), "home", false},
      {"truncated ssid element", probe().U8(0).U8(4).Raw({'h', 'o'}).Build(), "", true},
  };
  for (const Case& c : cases) {
    const auto info = ParseProbeRequest(HeaderOf(c.mpdu), c.mpdu);
    ASSERT_TRUE(info.has_value()) << c.name << ": " << info.error().Message();
    EXPECT_EQ(info->SSID, c.ssid) << c.name;
    EXPECT_EQ(info->Wildcard, c.wildcard) << c.name;
    EXPECT_EQ(info->SA, "00:11:22:33:44:55") << c.name;
    EXPECT_FALSE(info->Randomized) << c.name;
  }
}

TEST(ParseProbeRequest, RandomizedTransmitter) {
  const Bytes mpdu = ManagementHeader(4, kBroadcast, kRandomClient, kBroadcast).Element(0, "").Build();
  const auto info = ParseProbeRequest(HeaderOf(mpdu), mpdu);
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  EXPECT_EQ(info->SA, "da:a1:19:00:00:01");
  EXPECT_TRUE(info->Randomized);
}

TEST(ParseProbeRequest, RejectsOtherFrames) {
  const Bytes beacon = BeaconStart(kBSSID, 0).Build();
  EXPECT_EQ(ParseProbeRequest(HeaderOf(beacon), beacon).error().Message(),
            "decode: not a probe request (type=0 subtype=0x8)");
  // An RTS is a control frame of 16 bytes, with two addresses and no sequence control. It is
  // shorter than a management header, and the parser must still refuse it by type.
  const Bytes rts = FrameBuilder().FC(1, 11).U16(0).Mac(kAP).Mac(kClient).Build();
  EXPECT_EQ(ParseProbeRequest(HeaderOf(rts), rts).error().Message(),
            "decode: not a probe request (type=1 subtype=0xb)");
}

TEST(ParseDeauthOrDisassoc, ReasonAndBSSID) {
  struct Case {
    std::string name;
    Bytes mpdu;
    std::uint16_t reason;
  };
  // 0x0103 has two different bytes, so reading them in the wrong order would give 0x0301. The
  // bytes after the reason code are ignored, and the protected flag does not cause a refusal: the
  // first two body bytes are taken as the reason as they stand.
  const Case cases[] = {
      {"deauthentication", ManagementHeader(12, kClient, kAP, kBSSID).U16(7).Build(), 7},
      {"disassociation", ManagementHeader(10, kClient, kAP, kBSSID).U16(8).Build(), 8},
      {"trailing vendor element and mic ignored",
       ManagementHeader(12, kBroadcast, kAP, kBSSID).U16(0x0103).Element(221, {1, 2, 3, 4}).Fill(18).Build(), 0x0103},
      {"protected frame parsed as clear",
       ManagementHeader(12, kClient, kAP, kBSSID, testing::kProtected).U16(3).Build(), 3},
  };
  for (const Case& c : cases) {
    const auto info = ParseDeauthOrDisassoc(HeaderOf(c.mpdu), c.mpdu);
    ASSERT_TRUE(info.has_value()) << c.name << ": " << info.error().Message();
    EXPECT_EQ(info->BSSID, "24:5a:4c:aa:bb:cd") << c.name;
    EXPECT_EQ(info->ReasonCode, c.reason) << c.name;
  }
}

TEST(ParseDeauthOrDisassoc, Errors) {
  // One byte is half a reason code, so it is refused instead of being read as reason 7.
  const Bytes oneByteBody = ManagementHeader(12, kClient, kAP, kBSSID).U8(7).Build();
  EXPECT_EQ(ParseDeauthOrDisassoc(HeaderOf(oneByteBody), oneByteBody).error().Message(),
            "decode: deauth/disassoc body too short (1 bytes)");
  const Bytes noBody = ManagementHeader(10, kClient, kAP, kBSSID).Build();
  EXPECT_EQ(ParseDeauthOrDisassoc(HeaderOf(noBody), noBody).error().Message(),
            "decode: deauth/disassoc body too short (0 bytes)");
  // Subtype 11 lies between disassociation (10) and deauthentication (12), so a range check would
  // let it through. Its 6 body bytes are enough for a reason code, which leaves the subtype as the
  // only ground for refusal.
  const Bytes auth = ManagementHeader(11, kClient, kAP, kBSSID).Fill(6).Build();
  EXPECT_EQ(ParseDeauthOrDisassoc(HeaderOf(auth), auth).error().Message(),
            "decode: not a deauth/disassoc (type=0 subtype=0xb)");
}

}  // namespace
}  // namespace marram::decode
