// marram-desktop: the host process. For now it always runs headless: it
// serves the API and the dashboard until SIGINT or SIGTERM.

#include "cmd/marram-desktop/config.h"
#include "cmd/marram-desktop/entry.h"
#include "cmd/marram-desktop/headless_frontend.h"
#include "cmd/marram-desktop/termination_signals.h"
#include "cmd/marram-desktop/user_config_dir.h"

int main() {
  using namespace marram::cmd;
  // Before any thread starts, so that only the front end sees the signals.
  const TerminationSignals signals = TerminationSignals::Block();
  const Environment env = ProcessEnvironment();
  // The per-user directory is created even when MARRAM_DB overrides the path.
  std::string dbPath = defaultDBPath(env);
  const Config config = ReadConfig(env, std::move(dbPath));
  HeadlessFrontend frontend(signals);
  return RunProcess(config, frontend);
}
