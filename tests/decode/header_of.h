#pragma once

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "decode/frame.h"

namespace marram::decode::testing {

// The MAC header of a test frame, which is expected to parse; the body
// parsers are handed it with the same bytes, as callers do.
inline MACHeader HeaderOf(const Bytes& mpdu) {
  auto header = ParseMACHeader(mpdu);
  EXPECT_TRUE(header.has_value()) << header.error().Message();
  return header.value_or(MACHeader{});
}

}  // namespace marram::decode::testing
