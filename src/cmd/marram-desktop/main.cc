// marram-desktop: the host process. On a display it shows the dashboard in a
// window with a tray icon; with --headless, or without a display, it serves
// the API and the dashboard until SIGINT or SIGTERM.

#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "cmd/marram-desktop/config.h"
#include "cmd/marram-desktop/desktop_frontend.h"
#include "cmd/marram-desktop/entry.h"
#include "cmd/marram-desktop/headless_frontend.h"
#include "cmd/marram-desktop/termination_signals.h"
#include "cmd/marram-desktop/user_config_dir.h"
#include "common/log.h"
#include "desktop/gui.h"

namespace {

constexpr std::string_view kUsage =
    "usage: marram-desktop [--headless]\n"
    "  --headless  serve the API and the dashboard without opening a window\n"
    "Configuration comes from the MARRAM_* environment variables (see README.md).\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace marram::cmd;
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--help" || arg == "-h") {
      fmt::print("{}", kUsage);
      return 0;
    } else {
      fmt::print(stderr, "unknown argument {}\n{}", arg, kUsage);
      return 2;
    }
  }
  // Before any thread starts, so that only the front end sees the signals.
  const TerminationSignals signals = TerminationSignals::TakeOver();
  const Environment env = ProcessEnvironment();
  // The per-user directory is created even when MARRAM_DB overrides the path.
  const Config config = ReadConfig(env, defaultDBPath(env));

  // The display outlives the engine, which notifies incidents through it.
  std::unique_ptr<marram::desktop::Gui> gui;
  if (headless) {
    marram::log::Line("desktop: no window, serving only: --headless");
  } else if (auto opened = marram::desktop::Gui::Open()) {
    gui = std::move(*opened);
  } else {
    marram::log::Printf("desktop: no window, serving only: {}", opened.error());
  }
  if (gui) {
    DesktopFrontend frontend(*gui, signals);
    return RunProcess(config, frontend);
  }
  HeadlessFrontend frontend(signals);
  return RunProcess(config, frontend);
}
