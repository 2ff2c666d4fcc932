#pragma once

// The host's detectors, one of each (two join-flood trackers: one for
// authentication, one for association requests), with the host's rules:
// what the ingest pipeline feeds every decoded frame to.

#include "incidents/anomaly.h"
#include "incidents/beacon_flood.h"
#include "incidents/channel_switch.h"
#include "incidents/cloned_ap.h"
#include "incidents/deauth.h"
#include "incidents/eviltwin.h"
#include "incidents/handshake_harvest.h"
#include "incidents/join_flood.h"
#include "incidents/karma.h"
#include "incidents/security_downgrade.h"
#include "incidents/spoofed_mgmt.h"
#include "regdomain/regdomain.h"

namespace marram::incidents {

struct Detectors {
  // `plan`: the 2.4 GHz channels of the country the radios work in.
  explicit Detectors(regdomain::Domain plan = regdomain::Fallback()) : EvilTwin(plan), ChannelSwitch(plan) {}

  DeauthTracker Deauth;
  EvilTwinTracker EvilTwin;
  RetryRateAnomalyTracker Anomaly;
  BeaconFloodTracker BeaconFlood;
  KarmaTracker Karma;
  JoinFloodTracker AuthFlood;
  JoinFloodTracker AssocFlood;
  HandshakeHarvestTracker Harvest;
  SpoofedMgmtTracker SpoofedMgmt;
  ChannelSwitchTracker ChannelSwitch;
  ClonedAPTracker ClonedAP;
  SecurityDowngradeTracker Downgrade;
};

}  // namespace marram::incidents
