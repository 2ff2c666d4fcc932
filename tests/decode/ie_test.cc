/*
 * Walks byte strings of information elements and checks what the walk yields, where it stops and
 * what the lookups on the list find. Lists hold views into the caller's bytes, so the tests keep
 * the built buffer in a named variable for as long as a list is used. Find and hasWPA1VendorIE
 * work on the walked list, so an element dropped as truncated is invisible to them too.
 */
#include "decode/ie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/frame_builder.h"

namespace marram::decode {
namespace {

using testing::FrameBuilder;

// The walked elements as "id:payload-size" texts, easy to compare and read.
std::vector<std::string> walk(const Bytes& bytes) {
  // Keeps order and repeats, so a dropped, merged or reordered element changes the result.
  std::vector<std::string> out;
  for (const IE element : ParseIEs(bytes)) {
    out.push_back(std::to_string(element.ID) + ":" + std::to_string(element.Data.size()));
  }
  return out;
}

TEST(ParseIEs, KeepsCompleteElementsUpToTheFirstTruncatedOne) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::vector<std::string> elements;
  };
  // An element needs 2 + length bytes. In the nested case ID 48 claims 9 bytes while the two
  // elements after it supply only 3 + 3 = 6, so the walk ends there and does not resume inside the
  // payload. The next case misses by one byte, 19 of 20. 255 is the largest length the one-byte
  // field can hold.
  const Case cases[] = {
      {"empty", {}, {}},
      {"lone byte", {0x00}, {}},
      {"zero-length element", {0x00, 0x00}, {"0:0"}},
      {"in order, repeats kept",
       FrameBuilder().Element(0, "home").Element(1, {0x82}).Element(0, "").Element(221, {1, 2, 3, 4, 5}).Build(),
       {"0:4", "1:1", "0:0", "221:5"}},
      {"trailing lone byte dropped", FrameBuilder().Element(0, "ab").U8(3).Build(), {"0:2"}},
      {"truncated element and the elements inside its claimed length dropped",
       FrameBuilder().Element(0, "ab").U8(48).U8(9).Element(0, "x").Element(1, "y").Build(),
       {"0:2"}},
      {"length running past the end", FrameBuilder().Element(0, "ab").U8(48).U8(20).Fill(19).Build(), {"0:2"}},
      {"first element truncated", {0x00, 0x05, 'a', 'b'}, {}},
      {"255-byte payload", FrameBuilder().U8(221).U8(255).Fill(255, 7).Build(), {"221:255"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(walk(c.bytes), c.elements) << c.name;
  }
}

TEST(ParseIEs, PayloadsAreViewsIntoTheCallersBytes) {
  const Bytes bytes = FrameBuilder().Element(0, "home").Element(3, {6}).Build();
  const IEList elements = ParseIEs(bytes);
  const auto ds = Find(elements, 3);
  ASSERT_TRUE(ds.has_value());
  // The first element takes 2 + 4 = 6 bytes and the second has its ID and length at 6 and 7, so
  // its payload starts at 8. Comparing pointers shows that nothing was copied.
  EXPECT_EQ(ds.value_or(IE{}).Data.data(), bytes.data() + 8);
  EXPECT_EQ(ds.value_or(IE{}).Data.size(), 1U);
}

TEST(ParseIEs, ListCanBeWalkedAgain) {
  const Bytes bytes = FrameBuilder().Element(0, "a").Element(1, "bc").Build();
  const IEList elements = ParseIEs(bytes);
  EXPECT_FALSE(elements.empty());
  // Counting twice from begin() shows that a walk does not use up the list.
  EXPECT_EQ(std::distance(elements.begin(), elements.end()), 2);
  EXPECT_EQ(std::distance(elements.begin(), elements.end()), 2);
  // The temporary buffer lives until the end of the full expression, long enough for empty() to
  // look at it. Its one element claims 9 bytes and has none.
  EXPECT_TRUE(ParseIEs(Bytes{0x00, 0x09}).empty());
}

TEST(Find, FirstElementWithTheID) {
  const Bytes bytes = FrameBuilder().Element(0, "first").Element(3, {1}).Element(0, "second").Build();
  const IEList elements = ParseIEs(bytes);
  // The fallback ID 0xff differs from the ID searched for, so a failed lookup fails the next
  // check.
  const IE ssid = Find(elements, 0).value_or(IE{.ID = 0xff, .Data = {}});
  EXPECT_EQ(ssid.ID, 0);
  EXPECT_EQ(std::string(ssid.Data.begin(), ssid.Data.end()), "first");
  EXPECT_FALSE(Find(elements, 48).has_value());
}

TEST(HasWPA1VendorIE, OnlyTheMicrosoftOUIWithType1) {
  struct Case {
    std::string name;
    Bytes bytes;
    bool present;
  };
  // A match needs ID 221 and a payload of at least four bytes starting 00 50 f2 01; what follows
  // the prefix is not required. The search must go on past vendor elements that do not match. In
  // the last case the prefix is there, but the element claims 8 bytes and has 4, so the walk drops
  // it.
  const Case cases[] = {
      {"wpa element", FrameBuilder().Element(221, testing::WPA1Payload()).Build(), true},
      {"bare four-byte prefix", FrameBuilder().Element(221, {0x00, 0x50, 0xf2, 0x01}).Build(), true},
      {"after other vendor elements",
       FrameBuilder().Element(221, {0x00, 0x50, 0xf2, 0x02, 0x01}).Element(221, {0x00, 0x50, 0xf2, 0x01}).Build(),
       true},
      {"wmm element (type 2)", FrameBuilder().Element(221, {0x00, 0x50, 0xf2, 0x02, 0x01, 0x01}).Build(), false},
      {"other oui", FrameBuilder().Element(221, {0x00, 0x10, 0x18, 0x01}).Build(), false},
      {"payload of three bytes", FrameBuilder().Element(221, {0x00, 0x50, 0xf2}).Build(), false},
      {"prefix under another id", FrameBuilder().Element(220, {0x00, 0x50, 0xf2, 0x01}).Build(), false},
      {"truncated wpa element", FrameBuilder().U8(221).U8(8).Raw({0x00, 0x50, 0xf2, 0x01}).Build(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hasWPA1VendorIE(ParseIEs(c.bytes)), c.present) << c.name;
  }
}

}  // namespace
}  // namespace marram::decode
