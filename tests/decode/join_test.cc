/*
 * Checks the parsers for the frames a station sends to join a network: authentication, association
 * and reassociation. Cases are built from a management header plus the body fields, and the parsed
 * header is passed in with the same bytes. Successful cases compare the fixed fields and the
 * network name. Failing ones compare the exact message, which names either the wrong frame type or
 * the body length found and needed.
 */
#include "decode/join.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "decode/frame_builder.h"
#include "decode/header_of.h"

namespace marram::decode {
namespace {

using testing::FrameBuilder;
using testing::HeaderOf;
using testing::ManagementHeader;

constexpr MacBytes kStation = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr MacBytes kAP = {0x24, 0x5a, 0x4c, 0xaa, 0xbb, 0xcc};
// The access point a reassociating station is leaving, carried in the request body and not in the
// header.
constexpr MacBytes kOldAP = {0x24, 0x5a, 0x4c, 0x00, 0x00, 0x01};

// Subtypes used with this are 0 for association, 2 for reassociation and 11 for authentication;
// the others serve as frames to refuse.
FrameBuilder toAP(std::uint8_t subtype, std::uint8_t flags = 0) {
  return ManagementHeader(subtype, kAP, kStation, kAP, flags);
}

// Turns the raw SSID bytes into something comparable with a string; an empty view gives empty
// text. It copies nothing, so the frame must still be alive.
std::string_view text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(ParseAuthentication, FixedFields) {
  struct Case {
    std::string name;
    Bytes mpdu;
    AuthInfo want;
  };
  // The body is three little-endian 16-bit fields: algorithm, transaction and status. What follows
  // them is ignored, whether SAE fields or a challenge element. The protected flag does not cause
  // a refusal here, unlike in the action and EAPOL parsers: the six bytes are read as they stand.
  const Case cases[] = {
      {"open system request", toAP(11).U16(0).U16(1).U16(0).Build(), {0, 1, 0}},
      {"sae commit with its fields ignored", toAP(11).U16(3).U16(1).U16(0).U16(19).Fill(96, 0xab).Build(), {3, 1, 0}},
      {"refused response", ManagementHeader(11, kStation, kAP, kAP).U16(0).U16(2).U16(0x0011).Build(), {0, 2, 0x0011}},
      {"shared key challenge text ignored", toAP(11).U16(1).U16(2).U16(0).Element(16, {1, 2, 3}).Build(), {1, 2, 0}},
      {"protected frame read as clear", toAP(11, testing::kProtected).U16(1).U16(3).U16(0).Build(), {1, 3, 0}},
  };
  for (const Case& c : cases) {
    const auto auth = ParseAuthentication(HeaderOf(c.mpdu), c.mpdu);
    ASSERT_TRUE(auth.has_value()) << c.name << ": " << auth.error().Message();
    EXPECT_EQ(auth->Algorithm, c.want.Algorithm) << c.name;
    EXPECT_EQ(auth->Transaction, c.want.Transaction) << c.name;
    EXPECT_EQ(auth->Status, c.want.Status) << c.name;
  }
}

TEST(ParseAuthentication, Errors) {
  struct Case {
    std::string name;
    Bytes mpdu;
    std::string error;
  };
  // The QoS data frame has subtype 11 just like an authentication, so a parser that looked at the
  // subtype alone would accept it. The short bodies stop at 0, 4 and 5 of the 6 bytes needed.
  const Case cases[] = {
      {"deauthentication", toAP(12).U16(7).Fill(4).Build(), "decode: not an authentication (type=0 subtype=0xc)"},
      {"qos data", FrameBuilder().FC(2, 11).U16(0).Fill(28).Build(),
       "decode: not an authentication (type=2 subtype=0xb)"},
      {"no body", toAP(11).Build(), "decode: authentication body too short (0 bytes, need 6)"},
      {"without the status code", toAP(11).U16(0).U16(1).Build(),
       "decode: authentication body too short (4 bytes, need 6)"},
      {"status code cut", toAP(11).U16(0).U16(1).U8(0).Build(),
       "decode: authentication body too short (5 bytes, need 6)"},
  };
  for (const Case& c : cases) {
    const auto auth = ParseAuthentication(HeaderOf(c.mpdu), c.mpdu);
    ASSERT_FALSE(auth.has_value()) << c.name;
    EXPECT_EQ(auth.error().Message(), c.error) << c.name;
  }
}

TEST(ParseAssocRequest, FixedFieldsAndSSID) {
  struct Case {
    std::string name;
    Bytes mpdu;
    bool reassociation;
    std::uint16_t capabilities;
    std::uint16_t listenInterval;
    std::string ssid;
  };
  // Elements start 4 bytes into an association body but 10 into a reassociation, after the 6-byte
  // current AP address. A missing SSID element, or one declaring 9 bytes with 2 present, leaves
  // the SSID empty without failing the parse. A second SSID element has no effect.
  const Case cases[] = {
      {"association", toAP(0).U16(0x0431).U16(10).Element(0, "home").Element(1, {0x82, 0x84}).Build(), false, 0x0431,
       10, "home"},
      {"reassociation skips the current ap", toAP(2).U16(0x0011).U16(3).Mac(kOldAP).Element(0, "office").Build(), true,
       0x0011, 3, "office"},
      {"no elements", toAP(0).U16(1).U16(5).Build(), false, 1, 5, ""},
      {"no ssid element", toAP(0).U16(1).U16(5).Element(1, {0x82}).Build(), false, 1, 5, ""},
      {"first ssid element wins", toAP(0).U16(1).U16(5).Element(0, "a").Element(0, "b").Build(), false, 1, 5, "a"},
      {"truncated ssid element", toAP(0).U16(1).U16(5).U8(0).U8(9).Raw({'h', 'o'}).Build(), false, 1, 5, ""},
      // Read as an association request, these would be an SSID element.
      {"reassociation whose ap address looks like an element",
       toAP(2).U16(1).U16(5).Raw({0x00, 0x04, 'b', 'a', 'd', '!'}).Build(), true, 1, 5, ""},
  };
  for (const Case& c : cases) {
    const auto info = ParseAssocRequest(HeaderOf(c.mpdu), c.mpdu);
    ASSERT_TRUE(info.has_value()) << c.name << ": " << info.error().Message();
    EXPECT_EQ(info->Reassociation, c.reassociation) << c.name;
    EXPECT_EQ(info->Capabilities, c.capabilities) << c.name;
    EXPECT_EQ(info->ListenInterval, c.listenInterval) << c.name;
    EXPECT_EQ(text(info->SSID), c.ssid) << c.name;
  }
}

TEST(ParseAssocRequest, SSIDIsAViewIntoTheFrame) {
  // The frame is held in a named variable because the SSID points into it and is valid only while
  // those bytes live.
  const Bytes mpdu = toAP(0).U16(1).U16(5).Element(0, "home").Build();
  const auto info = ParseAssocRequest(HeaderOf(mpdu), mpdu);
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  // 24 bytes of header, 4 of capabilities and listen interval, and 2 of element ID and length put
  // the name at byte 30. Equal pointers show that nothing was copied.
  EXPECT_EQ(info->SSID.data(), mpdu.data() + 24 + 4 + 2);
  EXPECT_EQ(info->SSID.size(), 4U);
}

TEST(ParseAssocRequest, Errors) {
  struct Case {
    std::string name;
    Bytes mpdu;
    std::string error;
  };
  // The minimum depends on the subtype: the same 4-byte body that is enough for an association is
  // too short for a reassociation, which needs 2 + 2 + 6 = 10.
  const Case cases[] = {
      {"association response", ManagementHeader(1, kStation, kAP, kAP).U16(1).U16(0).U16(1).Build(),
       "decode: not an assoc/reassoc request (type=0 subtype=0x1)"},
      {"probe request", toAP(4).Element(0, "home").Build(),
       "decode: not an assoc/reassoc request (type=0 subtype=0x4)"},
      {"association without a body", toAP(0).Build(), "decode: assoc/reassoc request body too short (0 bytes, need 4)"},
      {"association without its listen interval", toAP(0).U16(1).U8(5).Build(),
       "decode: assoc/reassoc request body too short (3 bytes, need 4)"},
      {"reassociation without the current ap", toAP(2).U16(1).U16(5).Build(),
       "decode: assoc/reassoc request body too short (4 bytes, need 10)"},
      {"reassociation with the ap address cut", toAP(2).U16(1).U16(5).Fill(5).Build(),
       "decode: assoc/reassoc request body too short (9 bytes, need 10)"},
  };
  for (const Case& c : cases) {
    const auto info = ParseAssocRequest(HeaderOf(c.mpdu), c.mpdu);
    ASSERT_FALSE(info.has_value()) << c.name;
    EXPECT_EQ(info.error().Message(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace marram::decode
