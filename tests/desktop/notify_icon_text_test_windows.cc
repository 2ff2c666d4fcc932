// How the notification icon fits texts into its fixed buffers.

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "desktop/notify_icon_windows.h"

namespace marram::desktop {
namespace {

TEST(CopyTruncatedTest, FitsTheBufferWithoutSplittingACharacter) {
  struct Case {
    const char* Name;
    std::wstring Text;
    std::wstring Expected;
  };
  // A five-unit buffer holds four units and the NUL.
  const Case cases[] = {
      {"short text whole", L"abc", L"abc"},
      {"exact fit", L"abcd", L"abcd"},
      {"cut at the size", L"abcdef", L"abcd"},
      {"pair kept whole when it fits", L"ab\U0001F4E1", L"ab\U0001F4E1"},
      {"pair not cut in two", L"abc\U0001F4E1", L"abc"},
      {"pair after the cut", L"abcd\U0001F4E1", L"abcd"},
      {"empty", L"", L""},
  };
  for (const Case& c : cases) {
    std::array<wchar_t, 5> out;
    out.fill(L'#');
    CopyTruncated(out, c.Text);
    EXPECT_EQ(std::wstring(out.data()), c.Expected) << c.Name;
  }
  std::array<wchar_t, 1> none{L'#'};
  CopyTruncated(none, L"text");
  EXPECT_EQ(none[0], L'\0') << "a one-unit buffer holds the NUL only";
}

}  // namespace
}  // namespace marram::desktop
