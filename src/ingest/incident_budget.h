#pragma once

// How many incidents each of the newer detectors may record a minute. Their
// keys are addresses a forger chooses: a flood of forged BSSIDs (open
// beacons claiming a protected network's name, channel switches out of the
// plan from ever new addresses) would otherwise be one finding per forged
// frame, burying the real ones and filling the database. Past the budget a
// finding is counted, not recorded: the log says so when the first is held
// back, and how many were once the next window begins ("WARNING: <n>
// further <reason> incidents within 60s were not recorded").
//
// Not thread-safe: the pipeline's one thread spends it.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace marram::ingest {

inline constexpr double kIncidentBudgetWindowS = 60.0;
inline constexpr int kIncidentBudget = 20;

class IncidentBudget {
 public:
  // Whether an incident of `reason` at host time `now` may be recorded: the
  // window of the reason's first incident (kIncidentBudgetWindowS, at its
  // start) holds fewer than kIncidentBudget. A window that ends logs what it
  // held back.
  bool Spend(std::string_view reason, double now);

 private:
  struct Window {
    double Start = 0;
    int Spent = 0;
    int HeldBack = 0;
  };

  std::unordered_map<std::string, Window> windows_;
};

}  // namespace marram::ingest
