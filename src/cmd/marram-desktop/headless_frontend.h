#pragma once

// The front end without a display: serves until SIGINT or SIGTERM.

#include "cmd/marram-desktop/entry.h"
#include "cmd/marram-desktop/termination_signals.h"

namespace marram::cmd {

class HeadlessFrontend final : public Frontend {
 public:
  explicit HeadlessFrontend(const TerminationSignals& signals) : signals_(signals) {}

  void Run(const Session& session) override;

 private:
  const TerminationSignals& signals_;
};

}  // namespace marram::cmd
