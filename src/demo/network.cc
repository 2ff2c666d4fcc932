/*
 * Logs and aborts when mustMAC rejects a literal at run time.
 */
#include "demo/network.h"

#include <cstdlib>

#include "common/log.h"

namespace marram::demo {

void invalidMacLiteral() {
  log::Line("demo: invalid hex digit in a MAC literal");
  std::abort();
}

}  // namespace marram::demo
