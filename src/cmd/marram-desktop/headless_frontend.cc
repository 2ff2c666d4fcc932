#include "cmd/marram-desktop/headless_frontend.h"

#include "common/log.h"

namespace marram::cmd {

void HeadlessFrontend::Run(const Session& /*session*/) {
  // Without a display there is no one to ask about the demo fallback; the
  // entry has logged it.
  signals_.Wait();
  log::Line("shutting down");
}

}  // namespace marram::cmd
