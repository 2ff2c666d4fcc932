/*
 * Checks how EAPOL-Key frames are recognised in data frames and how Key Information is turned into
 * a handshake message number. Helpers build the frame in layers: fromAP or toAP makes the MAC
 * header, llcSnap adds the EtherType, and withKey adds a complete key frame. The tests then vary
 * one layer at a time, by changing the flag bits, cutting the capture short or replacing the
 * contents. CarriesEapol is checked on the same frames, as it answers a looser question than
 * ParseEapolKey.
 */
#include "decode/eapol.h"

#include <gtest/gtest.h>

#include <string>

#include "decode/frame_builder.h"
#include "decode/header_of.h"

namespace marram::decode {
namespace {

using testing::FrameBuilder;
using testing::HeaderOf;
using testing::kFromDS;
using testing::kToDS;

constexpr MacBytes kStation = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr MacBytes kAP = {0x24, 0x5a, 0x4c, 0xaa, 0xbb, 0xcc};

constexpr std::uint8_t kRSN = 2;
constexpr std::uint8_t kWPA = 254;
// The basic 24-byte header plus two bytes of QoS Control.
constexpr std::size_t kQoSHeaderSize = 26;
// 8 bytes of LLC/SNAP, 4 of EAPOL header, 1 of descriptor type and 2 of Key Information.
constexpr std::size_t kKeyInformationEnd = 15;  // body bytes up to the end of Key Information

// A QoS data frame from the access point to the station, up to its body.
FrameBuilder fromAP(std::uint8_t flags = 0) {
  FrameBuilder frame;
  // Subtype 8 is QoS data, so the final U16 is the QoS Control field, which the parser has to step
  // over to find the body.
  frame.FC(2, 8, kFromDS | flags).U16(0x2c).Mac(kStation).Mac(kAP).Mac(kAP).U16(0x0100).U16(7);
  return frame;
}

// A plain data frame from the station to the access point, up to its body.
FrameBuilder toAP() {
  FrameBuilder frame;
  // With To DS set the first address is the access point's and the second the sender's. There is
  // no QoS Control, so the body starts at byte 24, two earlier than in fromAP.
  frame.FC(2, 0, kToDS).U16(0x2c).Mac(kAP).Mac(kStation).Mac(kAP).U16(0x0200);
  return frame;
}

// LLC/SNAP with the RFC 1042 OUI, then the EtherType.
FrameBuilder& llcSnap(FrameBuilder& frame, std::uint16_t etherType = 0x888e) {
  return frame.Raw({0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00}).BE16(etherType);
}

// `frame` carrying a whole EAPOL-Key frame: EAPOL header, descriptor type,
// Key Information, key length, replay counter, nonce, IV, RSC, reserved,
// a 16-byte MIC and an empty key data field.
Bytes withKey(FrameBuilder frame, std::uint16_t keyInformation, std::uint8_t descriptor = kRSN) {
  // Counts everything after the 4-byte EAPOL header: 1 + 2 + 2 + 8 + 32 + 16 + 8 + 8 + 16 + 2 =
  // 95. Adding or resizing a field below means changing this too.
  constexpr std::uint16_t kKeyFrameSize = 95;
  // `frame` was taken by value, so this appends to a copy and the caller's header can be used
  // again.
  return llcSnap(frame)
      .U8(2)
      .U8(3)
      .BE16(kKeyFrameSize)
      .U8(descriptor)
      .BE16(keyInformation)
      .BE16(16)
      .Raw({0, 0, 0, 0, 0, 0, 0, 1})
      .Fill(32, 0x5a)
      .Fill(16)
      .Fill(8)
      .Fill(8)
      .Fill(16, 0x33)
      .BE16(0)
      .Build();
}

TEST(ParseEapolKey, HandshakeMessages) {
  struct Case {
    std::string name;
    FrameBuilder header;
    std::uint16_t keyInformation;
    std::uint8_t descriptor;
    // 0 means the frame parses but is not one of the four pairwise handshake messages.
    int message;
  };
  // The bits that decide are pairwise 0x0008, install 0x0040, ack 0x0080, MIC 0x0100, secure
  // 0x0200 and request 0x0800. For example, 0x13ca has pairwise, install, ack and MIC and is
  // message 3, while 0x018a lacks install and gets 0. Messages 2 and 4 (0x010a, 0x030a) differ in
  // the secure bit. The group frames lack the pairwise bit.
  const Case cases[] = {
      {"rsn ccmp message 1", fromAP(), 0x008a, kRSN, 1},
      {"rsn ccmp message 2", toAP(), 0x010a, kRSN, 2},
      {"rsn ccmp message 3", fromAP(), 0x13ca, kRSN, 3},
      {"rsn ccmp message 4", toAP(), 0x030a, kRSN, 4},
      {"aes-cmac message 1", fromAP(), 0x008b, kRSN, 1},
      {"akm-defined message 3", fromAP(), 0x13c8, kRSN, 3},
      {"wpa tkip message 1", fromAP(), 0x0089, kWPA, 1},
      {"wpa tkip message 3 without secure", fromAP(), 0x01c9, kWPA, 3},
      {"rsn group message 1", fromAP(), 0x1382, kRSN, 0},
      {"rsn group message 2", toAP(), 0x0302, kRSN, 0},
      {"mic failure report", toAP(), 0x0f0a, kRSN, 0},
      {"pairwise request", toAP(), 0x090a, kRSN, 0},
      {"ack and mic without install", fromAP(), 0x018a, kRSN, 0},
      {"install without ack", toAP(), 0x014a, kRSN, 0},
      {"neither ack nor mic", toAP(), 0x000a, kRSN, 0},
  };
  for (const Case& c : cases) {
    const Bytes mpdu = withKey(c.header, c.keyInformation, c.descriptor);
    const auto key = ParseEapolKey(HeaderOf(mpdu), mpdu);
    ASSERT_TRUE(key.has_value()) << c.name << ": " << key.error().Message();
    EXPECT_EQ(key->KeyInformation, c.keyInformation) << c.name;
    EXPECT_EQ(key->Message, c.message) << c.name;
  }
}

TEST(ParseEapolKey, CaptureCutAfterKeyInformationStillParses) {
  Bytes mpdu = withKey(fromAP(), 0x13ca);
  // Keeps 26 + 15 = 41 bytes, so the EAPOL header still declares 95 bytes that are not there.
  // Parsing must depend on the bytes it needs and not on the declared length.
  mpdu.resize(kQoSHeaderSize + kKeyInformationEnd);
  const auto key = ParseEapolKey(HeaderOf(mpdu), mpdu);
  ASSERT_TRUE(key.has_value()) << key.error().Message();
  EXPECT_EQ(key->Message, 3);
}

TEST(ParseEapolKey, FourAddressFrame) {
  FrameBuilder wds;
  // With both DS bits set a fourth address follows Sequence Control, moving the body to byte 30.
  // Reading it at 24 would find address bytes in place of LLC/SNAP.
  wds.FC(2, 0, kToDS | kFromDS).U16(0).Mac(kAP).Mac(kStation).Mac(kAP).U16(0).Mac(kStation);
  const Bytes mpdu = withKey(wds, 0x010a);
  const auto key = ParseEapolKey(HeaderOf(mpdu), mpdu);
  ASSERT_TRUE(key.has_value()) << key.error().Message();
  EXPECT_EQ(key->KeyInformation, 0x010a);
  EXPECT_EQ(key->Message, 2);
}

TEST(ParseEapolKey, Errors) {
  struct Case {
    std::string name;
    Bytes mpdu;
    std::string error;
    bool carriesEapol = false;  // past the EtherType the frame is EAPOL all the same
  };
  FrameBuilder eapolStart = fromAP();
  llcSnap(eapolStart).U8(2).U8(1).BE16(0);
  FrameBuilder eap = fromAP();
  llcSnap(eap).U8(2).U8(0).BE16(5).Raw({1, 1, 0, 5, 1});
  FrameBuilder eapolHeaderCut = fromAP();
  llcSnap(eapolHeaderCut).U8(2).U8(3);
  FrameBuilder keyInformationCut = fromAP();
  // Just one of the two Key Information bytes is present: 8 + 4 + 1 + 1 = 14, one short of the 15
  // needed.
  llcSnap(keyInformationCut).U8(2).U8(3).BE16(95).U8(kRSN).U8(0x00);
  FrameBuilder ipv4 = fromAP();
  llcSnap(ipv4, 0x0800).Raw({0x45, 0x00, 0x00, 0x54}).Fill(16);
  // The cases go from the outer layer inwards. The flag turns true once the EtherType has been
  // read as 0x888e, even if what follows is cut or is no key frame. The protected frame keeps it
  // false although its bytes hold that EtherType, since a protected body is not to be read as
  // clear text.
  const Case cases[] = {
      {"management frame", testing::ManagementHeader(8, kStation, kAP, kAP).Fill(12).Build(),
       "decode: not a data frame (type=0 subtype=0x8)"},
      {"control frame", FrameBuilder().FC(1, 11).U16(0).Mac(kAP).Mac(kStation).Build(),
       "decode: not a data frame (type=1 subtype=0xb)"},
      {"protected data frame", withKey(fromAP(testing::kProtected), 0x008a), "decode: protected data frame"},
      {"null data frame", toAP().Build(), "decode: data body too short (0 bytes, need 8)"},
      {"body ends in the ethertype", fromAP().Raw({0xaa, 0xaa, 0x03, 0x00, 0x00, 0x00, 0x88}).Build(),
       "decode: data body too short (7 bytes, need 8)"},
      {"bridge tunnel oui", fromAP().Raw({0xaa, 0xaa, 0x03, 0x00, 0x00, 0xf8}).BE16(0x888e).Fill(20).Build(),
       "decode: not an llc/snap frame"},
      {"a-msdu subframe", fromAP().Mac(kStation).Mac(kAP).BE16(100).Fill(20).Build(), "decode: not an llc/snap frame"},
      {"ipv4", ipv4.Build(), "decode: not an eapol frame (ethertype=0x0800)"},
      {"eapol header cut", eapolHeaderCut.Build(), "decode: eapol body too short (10 bytes, need 12)", true},
      {"eapol-start", eapolStart.Build(), "decode: not an eapol-key frame (packet type=1)", true},
      {"eap packet", eap.Build(), "decode: not an eapol-key frame (packet type=0)", true},
      {"key information cut", keyInformationCut.Build(), "decode: eapol-key body too short (14 bytes, need 15)", true},
      {"rc4 key descriptor", withKey(fromAP(), 0x0089, 1), "decode: not an rsn or wpa key descriptor (type=1)", true},
  };
  for (const Case& c : cases) {
    const auto key = ParseEapolKey(HeaderOf(c.mpdu), c.mpdu);
    ASSERT_FALSE(key.has_value()) << c.name;
    EXPECT_EQ(key.error().Message(), c.error) << c.name;
    EXPECT_EQ(CarriesEapol(HeaderOf(c.mpdu), c.mpdu), c.carriesEapol) << c.name;
  }
}

TEST(CarriesEapol, KeyFramesInTheClear) {
  const Bytes m1 = withKey(fromAP(), 0x008a);
  const Bytes m2 = withKey(toAP(), 0x010a);
  EXPECT_TRUE(CarriesEapol(HeaderOf(m1), m1));
  EXPECT_TRUE(CarriesEapol(HeaderOf(m2), m2));
}

}  // namespace
}  // namespace marram::decode
