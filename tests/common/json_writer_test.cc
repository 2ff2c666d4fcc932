/*
 * Drives the writer and the free functions for strings, doubles and Base64, and compares their
 * output as exact text. The writer is checked through chained calls that nest objects and arrays,
 * since it places the commas and colons itself. The free functions are checked from tables of
 * input and expected text, the first two appending to a string they are given.
 */
#include "common/json_writer.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace marram {
namespace {

TEST(JsonWriter, NestingAndCommas) {
  JsonWriter w;
  w.BeginObject().Key("a").Int(-1).Key("b").BeginArray().EndArray().Key("c").BeginArray();
  w.Bool(true).Null().BeginObject().EndObject().EndArray().Key("d").Uint(18446744073709551615u).EndObject();
  EXPECT_EQ(w.Text(), R"({"a":-1,"b":[],"c":[true,null,{}],"d":18446744073709551615})");
  // Clear has to forget the finished document's text and nesting, or the next array would start
  // with a stray comma or old content.
  w.Clear();
  w.BeginArray().String("x").EndArray();
  EXPECT_EQ(w.Take(), R"(["x"])");
}

// Past 64 levels a level's "has a member yet" is kept apart from the nearer
// ones; commas must still come out right at every depth on the way back.
TEST(JsonWriter, CommasAtEveryDepthOfDeepNesting) {
  // The depths sit just below, at and just above the 64-level boundary, then past a second one. A
  // depth of 2 would give [[0,[1,null],1],0].
  for (const int depth : {63, 64, 65, 130}) {
    JsonWriter w;
    w.BeginArray();
    std::string expected = "[";
    for (int level = 0; level < depth; ++level) {
      w.BeginArray().Int(level);
      expected += "[" + std::to_string(level) + ",";
    }
    w.Null();
    expected += "null";
    for (int level = depth - 1; level >= 0; --level) {
      w.EndArray().Int(level);
      expected += "]," + std::to_string(level);
    }
    w.EndArray();
    expected += "]";
    EXPECT_EQ(w.Text(), expected) << "depth " << depth;
  }
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string in;
    std::string want;
  };
  // Each byte that is not part of valid UTF-8 becomes one U+FFFD, so an encoded surrogate (ed a0
  // 80) yields three.
  const Case cases[] = {
      {"<img src=x onerror=alert(1)>", R"("\u003cimg src=x onerror=alert(1)\u003e")"},
      {"a&b", R"("a\u0026b")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff\xfe ok", R"("\ufffd\ufffd ok")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JsonWriter, NumbersInShortestForm) {
  struct Case {
    double in;
    const char* want;
  };
  // Plain digits are expected up to 1e20 and down to 1e-6, an exponent beyond either; NaN has no
  // JSON form and becomes null.
  const Case cases[] = {
      {0, "0"},
      {5, "5"},
      {-45, "-45"},
      {0.1, "0.1"},
      {1765870000.123456, "1765870000.123456"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e-7, "1.5e-7"},
      {1e-6, "0.000001"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonDouble(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(JsonWriter, Base64WithPadding) {
  EXPECT_EQ(Base64Encode(Bytes{}), "");
  EXPECT_EQ(Base64Encode(Bytes{'f'}), "Zg==");
  EXPECT_EQ(Base64Encode(Bytes{'f', 'o'}), "Zm8=");
  EXPECT_EQ(Base64Encode(Bytes{'f', 'o', 'o'}), "Zm9v");
  // The bits of fb ff split into 62, 63 and 60, giving both symbols of the standard alphabet, '+'
  // and '/', then '8' and one pad.
  EXPECT_EQ(Base64Encode(Bytes{0xfb, 0xff}), "+/8=");
}

}  // namespace
}  // namespace marram
