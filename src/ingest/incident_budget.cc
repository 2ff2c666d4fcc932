/*
 * Counts incidents per reason in separate fixed windows, so one noisy reason cannot use up
 * another's share.
 */
#include "ingest/incident_budget.h"

#include "common/log.h"

namespace marram::ingest {

bool IncidentBudget::Spend(std::string_view reason, double now) {
  auto found = windows_.find(std::string(reason));
  if (found == windows_.end()) {
    found = windows_.emplace(std::string(reason), Window{.Start = now}).first;
  }
  Window& w = found->second;
  // A window rolls over only when its reason comes up again: started at 100, it still covers
  // 159.9, and an incident at 160 opens a new one.
  if (now - w.Start >= kIncidentBudgetWindowS) {
    if (w.HeldBack > 0) {
      log::Printf("WARNING: {} further {} incidents within {}s were not recorded", w.HeldBack, reason,
                  kIncidentBudgetWindowS);
    }
    w = Window{.Start = now};
  }
  if (w.Spent >= kIncidentBudget) {
    if (w.HeldBack++ == 0) {
      log::Printf(
          "WARNING: {} {} incidents within {}s: further ones are counted, not recorded, until {}s after the first",
          kIncidentBudget, reason, kIncidentBudgetWindowS, kIncidentBudgetWindowS);
    }
    return false;
  }
  ++w.Spent;
  return true;
}

}  // namespace marram::ingest
