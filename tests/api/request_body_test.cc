// Reading request bodies into request records.

#include "api/request_body.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace marram::api {
namespace {

// The number defaults are not zero, so a field that was left alone can be told from one that was
// cleared.
struct Record {
  std::uint8_t Band = 9;
  std::int64_t Dwell = 250;
  std::optional<std::int64_t> RadioID;
  std::string Country = "US";
  std::vector<std::uint8_t> Channels;
};

// The record read from `text`, or nothing when the body is invalid.
std::optional<Record> read(const std::string& text) {
  const auto body = JsonBody::Parse(text);
  Record r;
  // The reads run in order and stop at the first failure. Fields filled by then are dropped with
  // r, so a caller never sees a partial record. Testing body first keeps a failed parse from being
  // dereferenced.
  if (!body || !(body->Read("band", r.Band) && body->Read("dwell_ms", r.Dwell) && body->Read("radio_id", r.RadioID) &&
                 body->Read("country", r.Country) && body->Read("channels", r.Channels))) {
    return std::nullopt;
  }
  return r;
}

TEST(JsonBodyTest, FieldsFitOrTheBodyIsInvalid) {
  // 255 is the largest value Band can hold, and the unknown member x is passed over.
  const auto full = read(R"({"band":255,"dwell_ms":-7,"radio_id":3,"country":"gb","channels":[1,6,11],"x":{}})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->Band, 255);
  EXPECT_EQ(full->Dwell, -7);
  EXPECT_EQ(full->RadioID, 3);
  EXPECT_EQ(full->Country, "gb");
  EXPECT_EQ(full->Channels, (std::vector<std::uint8_t>{1, 6, 11}));

  // Absent and null members keep the defaults.
  const auto defaults = read(R"({"band":null,"radio_id":null})");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->Band, 9);
  EXPECT_EQ(defaults->Dwell, 250);
  EXPECT_EQ(defaults->RadioID, std::nullopt);
  EXPECT_EQ(defaults->Country, "US");

  // The top level must be one object with nothing after it, and each value must fit its field. 256
  // and -1 lie outside the 0 to 255 of Band; 1.0 and 1e1 are whole numbers but not written as
  // integers; 9223372036854775808 is one above INT64_MAX; the byte \xff is not valid UTF-8.
  for (const std::string invalid : {"",
                                    "null",
                                    "[]",
                                    "42",
                                    R"("text")",
                                    "{",
                                    R"({"band":1} {})",
                                    R"({"band":256})",
                                    R"({"band":-1})",
                                    R"({"band":1.5})",
                                    R"({"band":1.0})",
                                    R"({"band":1e1})",
                                    R"({"band":"1"})",
                                    R"({"band":true})",
                                    R"({"dwell_ms":9223372036854775808})",
                                    R"({"radio_id":"0"})",
                                    R"({"country":7})",
                                    R"({"channels":[1,-1]})",
                                    R"({"channels":"AQY="})",
                                    R"({"channels":{}})",
                                    "{\"country\":\"\xff\"}"}) {
    SCOPED_TRACE(invalid);
    EXPECT_EQ(read(invalid), std::nullopt);
  }
}

TEST(JsonBodyTest, KeysMatchIgnoringCaseAndTheLastWins) {
  // Band and BAND both match band, so the later 2 replaces the 1. The dwell is INT64_MAX itself,
  // which still fits.
  const auto r = read(R"({"Band":1,"BAND":2,"Radio_ID":0,"DWELL_MS":9223372036854775807})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Band, 2);
  EXPECT_EQ(r->RadioID, 0);
  EXPECT_EQ(r->Dwell, INT64_MAX);
}

}  // namespace
}  // namespace marram::api
