#pragma once

// The host's detectors, one of each, with the host's rules: what the ingest
// pipeline feeds every decoded frame to.

#include "incidents/anomaly.h"
#include "incidents/beacon_flood.h"
#include "incidents/deauth.h"
#include "incidents/eviltwin.h"
#include "regdomain/regdomain.h"

namespace marram::incidents {

struct Detectors {
  // `plan`: the 2.4 GHz channels of the country the radios work in.
  explicit Detectors(regdomain::Domain plan = regdomain::Fallback()) : EvilTwin(plan) {}

  DeauthTracker Deauth;
  EvilTwinTracker EvilTwin;
  RetryRateAnomalyTracker Anomaly;
  BeaconFloodTracker BeaconFlood;
};

}  // namespace marram::incidents
