/*
 * Pins how the first bytes of an MPDU become a MACHeader: Frame Control bits, type and subtype
 * labels, which addresses and control fields are present, and where the body starts. Most tests
 * are tables that build a frame with FrameBuilder, parse it and compare one row at a time. Short
 * frames are checked by exact error text, and BSSID selection is checked on headers filled in by
 * hand, without the header parser.
 */
#include "decode/frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "decode/frame_builder.h"

namespace marram::decode {
namespace {

using testing::FrameBuilder;
using testing::kFromDS;
using testing::kOrder;
using testing::kToDS;

// Each address repeats its own digit, so a swapped or shifted field shows up at once in a failed
// comparison.
constexpr MacBytes kA1 = {0x11, 0x11, 0x11, 0x11, 0x11, 0x01};
constexpr MacBytes kA2 = {0x22, 0x22, 0x22, 0x22, 0x22, 0x02};
constexpr MacBytes kA3 = {0x33, 0x33, 0x33, 0x33, 0x33, 0x03};
constexpr MacBytes kA4 = {0x44, 0x44, 0x44, 0x44, 0x44, 0x04};

// Frame Control, Duration/ID and `tail` bytes of 0xab, so that every field
// read from the tail is non-zero and every field left alone stays zero.
Bytes frameOf(std::uint8_t type, std::uint8_t subtype, std::uint8_t flags, std::size_t tail) {
  // The tail starts at offset 4, right after Frame Control and Duration/ID, so the whole MPDU is
  // tail + 4 bytes long.
  return FrameBuilder().FC(type, subtype, flags).U16(0).Fill(tail, 0xab).Build();
}

// Returns a fixed text when parsing succeeds, so a frame that was expected to fail gives a
// readable mismatch instead of an access to a missing error.
std::string errorOf(const Bytes& mpdu) {
  const auto header = ParseMACHeader(mpdu);
  return header ? std::string("no error") : header.error().Message();
}

TEST(MACAddr, TextAndLocallyAdministeredBit) {
  EXPECT_EQ((MACAddr{{0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc}}).String(), "00:11:22:aa:bb:cc");
  EXPECT_FALSE((MACAddr{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}).IsLocallyAdministered());
  // 0xda is 1101 1010 in binary, so bit 0x02 of the first octet, the locally administered bit, is
  // set.
  EXPECT_TRUE((MACAddr{{0xda, 0x11, 0x22, 0x33, 0x44, 0x55}}).IsLocallyAdministered());
  EXPECT_FALSE((MACAddr{{0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}}).IsLocallyAdministered());  // group bit only
}

TEST(FrameControl, UnpacksEveryField) {
  // Read from the low end: bits 0-1 are the version (01 = 1), bits 2-3 the type (10 = 2) and bits
  // 4-7 the subtype (1000 = 8). The three values differ, so mixing up two fields fails.
  const FrameControl fc = ParseFrameControl(0b1000'10'01, 0);
  EXPECT_EQ(fc.Version, 1);
  EXPECT_EQ(fc.Type, 2);
  EXPECT_EQ(fc.Subtype, 8);

  // Pairs a mask in the second Frame Control byte with the member it must set.
  struct Flag {
    std::uint8_t bit;
    bool FrameControl::*field;
  };
  const Flag flags[] = {{0x01, &FrameControl::ToDS},      {0x02, &FrameControl::FromDS},
                        {0x04, &FrameControl::MoreFrag},  {0x08, &FrameControl::Retry},
                        {0x10, &FrameControl::PwrMgmt},   {0x20, &FrameControl::MoreData},
                        {0x40, &FrameControl::Protected}, {0x80, &FrameControl::Order}};
  // One bit is set at a time and all eight members are checked, so a flag that reads a neighbour's
  // bit fails as well as one that is never set.
  for (const Flag& flag : flags) {
    const FrameControl set = ParseFrameControl(0, flag.bit);
    for (const Flag& other : flags) {
      EXPECT_EQ(set.*other.field, other.bit == flag.bit) << "bit " << int{flag.bit} << " field " << int{other.bit};
    }
  }
}

TEST(FrameControl, Labels) {
  struct Case {
    std::uint8_t type;
    std::uint8_t subtype;
    std::string_view typeName;
    std::string_view subtypeName;
  };
  // Data labels depend on single bits of the subtype: 8 adds the qos_ prefix, and only 4 and 12
  // are null frames, so 5 and 7 stay "data" and 13 and 15 stay "qos_data". Unassigned management
  // and control subtypes print as unpadded lower-case hex. Type 7 does not fit the two-bit field,
  // yet it still gets the extension label.
  const Case cases[] = {
      {0, 0, "management", "assoc_req"},
      {0, 1, "management", "assoc_resp"},
      {0, 2, "management", "reassoc_req"},
      {0, 3, "management", "reassoc_resp"},
      {0, 4, "management", "probe_req"},
      {0, 5, "management", "probe_resp"},
      {0, 6, "management", "unknown_0x6"},
      {0, 7, "management", "unknown_0x7"},
      {0, 8, "management", "beacon"},
      {0, 9, "management", "atim"},
      {0, 10, "management", "disassoc"},
      {0, 11, "management", "auth"},
      {0, 12, "management", "deauth"},
      {0, 13, "management", "action"},
      {0, 14, "management", "unknown_0xe"},
      {0, 15, "management", "unknown_0xf"},
      {1, 0, "control", "unknown_0x0"},
      {1, 7, "control", "unknown_0x7"},
      {1, 8, "control", "block_ack_req"},
      {1, 9, "control", "block_ack"},
      {1, 10, "control", "ps_poll"},
      {1, 11, "control", "rts"},
      {1, 12, "control", "cts"},
      {1, 13, "control", "ack"},
      {1, 14, "control", "cf_end"},
      {1, 15, "control", "cf_end_ack"},
      {2, 0, "data", "data"},
      {2, 3, "data", "data"},
      {2, 4, "data", "null"},
      {2, 5, "data", "data"},
      {2, 7, "data", "data"},
      {2, 8, "data", "qos_data"},
      {2, 11, "data", "qos_data"},
      {2, 12, "data", "qos_null"},
      {2, 13, "data", "qos_data"},
      {2, 15, "data", "qos_data"},
      {3, 0, "extension", "unknown_0x0"},
      {3, 1, "extension", "unknown_0x1"},
      {3, 10, "extension", "unknown_0xa"},
      {7, 8, "extension", "unknown_0x8"},
  };
  for (const Case& c : cases) {
    const FrameControl fc{.Type = c.type, .Subtype = c.subtype};
    EXPECT_EQ(fc.TypeName(), c.typeName) << int{c.type} << "/" << int{c.subtype};
    EXPECT_EQ(fc.SubtypeName(), c.subtypeName) << int{c.type} << "/" << int{c.subtype};
  }
  // A hand-built record may hold any subtype value; its label still formats it.
  EXPECT_EQ((FrameControl{.Type = 0, .Subtype = 0x1f}).SubtypeName(), "unknown_0x1f");
  // The value is not masked to four bits first: 0xff has the QoS and null bits set but must not be
  // labelled as subtype 15.
  EXPECT_EQ((FrameControl{.Type = 2, .Subtype = 0xff}).SubtypeName(), "unknown_0xff");
}

TEST(FrameControl, QoSOnlyForDataSubtypes8To15) {
  // The QoS bit of the subtype has that meaning for data frames alone; a beacon is also subtype 8
  // and carries no QoS Control.
  for (std::uint8_t subtype = 0; subtype < 16; ++subtype) {
    EXPECT_EQ((FrameControl{.Type = 2, .Subtype = subtype}).hasQoS(), subtype >= 8) << int{subtype};
    EXPECT_FALSE((FrameControl{.Type = 0, .Subtype = subtype}).hasQoS()) << int{subtype};
    EXPECT_FALSE((FrameControl{.Type = 1, .Subtype = subtype}).hasQoS()) << int{subtype};
  }
}

TEST(ParseMACHeader, FieldsReadByLayout) {
  // Expected layout of one frame. The flags say which optional fields the parser must report, and
  // bodyOffset is the sum of the sizes of those it read.
  struct Case {
    std::string name;
    Bytes mpdu;
    std::size_t bodyOffset;
    int addresses;  // how many of Address 1-4 were read
    bool seqCtrl;
    bool qos;
  };
  // Offsets add up from 4 bytes of Frame Control and Duration/ID. An ack is 4 + 6 = 10, an rts 4 +
  // 12 = 16, a beacon 4 + 18 + 2 = 24. QoS Control adds 2 and Address 4 adds 6, so four-address
  // QoS data is 4 + 18 + 2 + 6 + 2 = 32. The order bit leaves the offset unchanged, and both DS
  // bits add Address 4 to data frames but not to management frames.
  const Case cases[] = {
      {"ack", frameOf(1, 13, 0, 6), 10, 1, false, false},
      {"cts with trailing bytes", frameOf(1, 12, 0, 12), 10, 1, false, false},
      {"cf_end", frameOf(1, 14, 0, 12), 10, 1, false, false},
      {"cf_end_ack", frameOf(1, 15, 0, 12), 10, 1, false, false},
      {"control subtype 3", frameOf(1, 3, 0, 12), 10, 1, false, false},
      {"rts", frameOf(1, 11, 0, 12), 16, 2, false, false},
      {"ps_poll", frameOf(1, 10, 0, 12), 16, 2, false, false},
      {"block_ack_req", frameOf(1, 8, 0, 20), 16, 2, false, false},
      {"beacon", frameOf(0, 8, 0, 40), 24, 3, true, false},
      {"management with order bit", frameOf(0, 8, kOrder, 40), 24, 3, true, false},
      {"management with both ds bits", frameOf(0, 13, kToDS | kFromDS, 40), 24, 3, true, false},
      {"data", frameOf(2, 0, kToDS, 20), 24, 3, true, false},
      {"null", frameOf(2, 4, kToDS, 20), 24, 3, true, false},
      {"qos data", frameOf(2, 8, kFromDS, 22), 26, 3, true, true},
      {"qos data with order bit", frameOf(2, 8, kFromDS | kOrder, 30), 26, 3, true, true},
      {"qos null", frameOf(2, 12, kToDS, 22), 26, 3, true, true},
      {"four-address data", frameOf(2, 0, kToDS | kFromDS, 26), 30, 4, true, false},
      {"four-address qos data", frameOf(2, 8, kToDS | kFromDS, 28), 32, 4, true, true},
      {"four-address qos data with order bit", frameOf(2, 8, kToDS | kFromDS | kOrder, 40), 32, 4, true, true},
      {"extension", frameOf(3, 1, 0, 0), 4, 0, false, false},
      {"extension with body", frameOf(3, 0, kToDS | kFromDS, 30), 4, 0, false, false},
  };
  // A default-constructed address is all zeros, which marks a field the parser left alone.
  const MACAddr zero;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = ParseMACHeader(c.mpdu);
    // Stops before the header is dereferenced below, which needs a parsed value.
    ASSERT_TRUE(header.has_value()) << header.error().Message();
    EXPECT_EQ(header->BodyOffset, c.bodyOffset);
    EXPECT_EQ(header->Addr1 != zero, c.addresses >= 1);
    EXPECT_EQ(header->Addr2 != zero, c.addresses >= 2);
    EXPECT_EQ(header->HasAddr3, c.addresses >= 3);
    // The flag and the content are checked separately, so a flag set without a read, or a read
    // without its flag, is caught.
    EXPECT_EQ(header->Addr3 != zero, c.addresses >= 3);
    EXPECT_EQ(header->HasAddr4, c.addresses == 4);
    EXPECT_EQ(header->Addr4 != zero, c.addresses == 4);
    EXPECT_EQ(header->HasSeqCtrl, c.seqCtrl);
    // A field read from the tail is 0xabab, so non-zero is enough to show that it was read.
    EXPECT_EQ(header->SeqCtrl != 0, c.seqCtrl);
    EXPECT_EQ(header->HasQoS, c.qos);
    EXPECT_EQ(header->QoSCtrl != 0, c.qos);
  }
}

TEST(ParseMACHeader, FieldsLandInTheirPlaces) {
  // The longest layout, with a different value in each field. The offsets are Duration 2,
  // addresses 4, 10 and 16, Sequence Control 22, Address 4 at 24, QoS Control 30 and body 32.
  // Address 4 comes after Sequence Control, not beside the other three addresses.
  const Bytes mpdu = FrameBuilder()
                         .FC(2, 8, kToDS | kFromDS | testing::kRetry)
                         .U16(0x0102)
                         .Mac(kA1)
                         .Mac(kA2)
                         .Mac(kA3)
                         .U16(0x4561)
                         .Mac(kA4)
                         .U16(0x0007)
                         .Raw({0xaa, 0xbb})
                         .Build();
  const auto header = ParseMACHeader(mpdu);
  ASSERT_TRUE(header.has_value()) << header.error().Message();
  EXPECT_EQ(header->FC.Type, 2);
  EXPECT_EQ(header->FC.Subtype, 8);
  EXPECT_TRUE(header->FC.Retry);
  // The builder writes 0x02 then 0x01; reading them in the wrong order would give 0x0201.
  EXPECT_EQ(header->DurationID, 0x0102);
  EXPECT_EQ(header->Addr1, MACAddr{kA1});
  EXPECT_EQ(header->Addr2, MACAddr{kA2});
  EXPECT_EQ(header->Addr3, MACAddr{kA3});
  EXPECT_EQ(header->SeqCtrl, 0x4561);  // sequence number 0x456, fragment 1
  EXPECT_EQ(header->Addr4, MACAddr{kA4});
  EXPECT_EQ(header->QoSCtrl, 0x0007);
  // The two body bytes 0xaa 0xbb follow, so the offset points at the body rather than at the end
  // of the frame.
  EXPECT_EQ(header->BodyOffset, 32U);
}

TEST(ParseMACHeader, ShortMPDUsNameTheMissingField) {
  struct Case {
    std::string name;
    Bytes mpdu;
    std::string error;
  };
  // The first two fields have messages of their own; later ones report the field's offset and its
  // full size, not the shortfall. The 9-byte ack has 5 of its 6 address bytes, yet the text says 6
  // more from offset 4. Fields are read in order, so the error names the first that does not fit:
  // 12 bytes of rts hold Address 1 (4-9) but not Address 2 (10-15).
  const Case cases[] = {
      {"empty", {}, "decode: mpdu too short for frame control (0 bytes)"},
      {"one byte", {0x80}, "decode: mpdu too short for frame control (1 bytes)"},
      {"three bytes", {0x80, 0x00, 0x00}, "decode: mpdu too short for duration/id (3 bytes)"},
      {"ack without address", frameOf(1, 13, 0, 5),
       "decode: mpdu too short at offset 4, need 6 more bytes (have 9 total)"},
      {"rts of 12 bytes", frameOf(1, 11, 0, 8),
       "decode: mpdu too short at offset 10, need 6 more bytes (have 12 total)"},
      {"management of 20 bytes", frameOf(0, 8, 0, 16),
       "decode: mpdu too short at offset 16, need 6 more bytes (have 20 total)"},
      {"management of 22 bytes", frameOf(0, 8, 0, 18),
       "decode: mpdu too short at offset 22, need 2 more bytes (have 22 total)"},
      {"four-address data without address 4", frameOf(2, 0, kToDS | kFromDS, 25),
       "decode: mpdu too short at offset 24, need 6 more bytes (have 29 total)"},
      {"qos data without qos control", frameOf(2, 8, kToDS, 21),
       "decode: mpdu too short at offset 24, need 2 more bytes (have 25 total)"},
      {"four-address qos data without qos control", frameOf(2, 8, kToDS | kFromDS, 27),
       "decode: mpdu too short at offset 30, need 2 more bytes (have 31 total)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf(c.mpdu), c.error) << c.name;
  }
}

TEST(MACHeader, BSSIDByTypeAndDirection) {
  // An empty bssid means that the header must not name one.
  struct Case {
    std::string name;
    std::uint8_t type;
    std::uint8_t flags;
    std::optional<MacBytes> bssid;
  };
  // For data frames the DS bits choose the address: neither gives Address 3, FromDS gives Address
  // 2, ToDS gives Address 1, and both give none. Management frames use Address 3 whatever the bits
  // say.
  const Case cases[] = {
      {"management", 0, 0, kA3},
      {"management with ds bits", 0, kToDS | kFromDS, kA3},
      {"data between stations", 2, 0, kA3},
      {"data from the ap", 2, kFromDS, kA2},
      {"data to the ap", 2, kToDS, kA1},
      {"data between aps", 2, kToDS | kFromDS, std::nullopt},
      {"control", 1, 0, std::nullopt},
      {"extension", 3, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    MACHeader header;
    // Shifting by 2 puts the type in bits 2-3 and leaves version and subtype at 0, so the result
    // depends on type and flags alone.
    header.FC = ParseFrameControl(static_cast<std::uint8_t>(c.type << 2), c.flags);
    header.Addr1 = MACAddr{kA1};
    header.Addr2 = MACAddr{kA2};
    header.Addr3 = MACAddr{kA3};
    const auto bssid = header.BSSID();
    // Equal presence is asserted first, so the expected value can be dereferenced inside the check
    // below.
    ASSERT_EQ(bssid.has_value(), c.bssid.has_value()) << c.name;
    if (bssid) {
      EXPECT_EQ(bssid->Octets, *c.bssid) << c.name;
    }
  }
}

}  // namespace
}  // namespace marram::decode
