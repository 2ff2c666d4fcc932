/*
 * Checks that wrapping builds a chain of errors, each message holding the whole text below it, and
 * that a Result holds either a value or an error.
 */
#include "common/error.h"

#include <gtest/gtest.h>

namespace marram {
namespace {

TEST(Error, WrapPrefixesAndKeepsTheCause) {
  Error root("disk full");
  Error wrapped = Wrap("open db", Wrap("write", root));
  EXPECT_EQ(wrapped.Message(), "open db: write: disk full");
  ASSERT_NE(wrapped.Cause(), nullptr);
  // Cause() goes one level down, Root() to the innermost error.
  EXPECT_EQ(wrapped.Cause()->Message(), "write: disk full");
  EXPECT_EQ(wrapped.Root().Message(), "disk full");
  EXPECT_EQ(root.Cause(), nullptr);
  EXPECT_EQ(fmt::format("{}", wrapped), "open db: write: disk full");
}

TEST(Error, ResultCarriesValueOrError) {
  // The return type is spelled out because the two return statements have different types.
  auto half = [](int v) -> Result<int> {
    if (v % 2 != 0) {
      return Fail(Errorf("odd value {}", v));
    }
    return v / 2;
  };
  EXPECT_EQ(half(4).value(), 2);
  EXPECT_EQ(half(3).error().Message(), "odd value 3");
}

}  // namespace
}  // namespace marram
