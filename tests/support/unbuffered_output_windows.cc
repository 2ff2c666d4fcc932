// A suite's output written as it goes: the C library buffers standard output
// in full when it is a pipe (as under CTest), so a suite that crashed would
// otherwise leave no line saying where.

#include <cstdio>

namespace {

const bool kUnbuffered = [] {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  return true;
}();

}  // namespace
