#pragma once

// What the capture engine is started with: the operator's configuration
// (Options) and what it takes from the machine (Platform: the serial ports
// and the pace of link supervision, which tests shorten).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serialio/port.h"
#include "store/records.h"

namespace marram::hostrun {

struct Options {
  // Serial port names; empty means auto-detect the dongles.
  std::vector<std::string> Ports;
  std::int64_t Baud = 921600;
  // Run on the simulated device instead of serial ports.
  bool Demo = false;
  // The 2.4 GHz channel of a radio without a persisted channel setting.
  std::int64_t Channel = 6;
  // Country code for survey mode.
  std::string Country = "US";
  // Survey mode: every radio hops over the country's channels, and
  // persisted per-radio settings are not applied.
  bool Survey = false;
  std::int64_t SurveyDwellMs = 250;
  // Cap on stored frames; 0 or less disables trimming.
  std::int64_t MaxFrames = 200000;
  // Receives each recorded incident (on the dispatch thread); may be empty.
  std::function<void(const store::Incident&)> OnIncident;
};

// The pace of link supervision.
struct Timing {
  // The watchdog looks at the link this often...
  std::chrono::milliseconds WatchdogEvery{3000};
  // ...and closes it once it has been silent for longer than this.
  std::chrono::milliseconds SilenceLimit{10000};
  // A lost link is looked for again this often while detection finds no
  // dongle...
  std::chrono::milliseconds RedetectEvery{3000};
  // ...and reopened this often while opening fails.
  std::chrono::milliseconds ReopenEvery{1500};
};

struct Platform {
  std::shared_ptr<const serialio::PortSystem> Ports = serialio::SystemPorts();
  hostrun::Timing Timing;
};

}  // namespace marram::hostrun
