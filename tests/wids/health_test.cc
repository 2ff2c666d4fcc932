/*
 * Checks how a radio's role, capability report and last sighting become a health status, and how
 * those statuses decide whether the site counts as monitored. HealthOf is tried on single radios,
 * and Engine::Snapshot on lists of them together with the alerts it returns. Every time is an
 * offset from the fixed kNow, so the limits can be hit exactly.
 */
#include "wids/health.h"

#include <vector>

#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "wids/engine.h"

namespace marram::wids {
namespace {

constexpr double kNow = 1765870000.0;

radios::Radio RadioWith(int id, std::string_view role, bool hasCaps, double lastSeen) {
  radios::Radio r;
  r.RadioID = id;
  r.Role = role;
  r.HasCaps = hasCaps;
  r.LastSeen = lastSeen;
  return r;
}

TEST(Health, StatusAndScopePerRadio) {
  struct Case {
    std::string_view role;
    // Seconds between the last sighting and kNow.
    double ago;
    bool hasCaps;
    bool inScope;
    std::string_view status;
  };
  // Scope comes from the role and status from the report and the age, each on its own: the idle
  // radio is out of scope and also stale.
  const Case cases[] = {
      {"", 0, true, true, "ok"},            // no role set
      {"any", 10, true, true, "ok"},        // heard exactly 10 s ago
      {"wids", 10.5, true, true, "stale"},  // a little longer
      {"wids", 1, false, true, "unknown"},  // no capability report
      {"capture", 1, true, false, "ok"},    // busy capturing
      {"survey", 1, true, false, "ok"},     // busy surveying
      {"idle", 100, true, false, "stale"},  // switched off
      {"WIDS", 1, true, false, "ok"},       // roles match exactly
  };
  for (const Case& c : cases) {
    const RadioHealth h = HealthOf(RadioWith(2, c.role, c.hasCaps, kNow - c.ago), kNow);
    EXPECT_EQ(h.RadioID, 2);
    EXPECT_EQ(h.Role, c.role);
    EXPECT_EQ(h.InScope, c.inScope) << "role " << c.role;
    EXPECT_EQ(h.Status, c.status) << "role " << c.role << ", " << c.ago << " s ago";
    EXPECT_EQ(h.LastSeen, kNow - c.ago);
  }
}

TEST(Health, MonitoringNeedsAnInScopeRadioThatIsOk) {
  struct Case {
    const char* name;
    std::vector<radios::Radio> radios;
    bool monitoring;
  };
  // One radio must meet both conditions. A stale radio in scope and a fresh one out of scope do
  // not add up to monitoring.
  const Case cases[] = {
      {"no radios", {}, false},
      {"wids radio heard 5 s ago", {RadioWith(0, "wids", true, kNow - 5)}, true},
      {"only a survey radio", {RadioWith(0, "survey", true, kNow - 1)}, false},
      {"frames but no capability report", {RadioWith(0, "", false, kNow)}, false},
      {"stale in scope, ok out of scope",
       {RadioWith(0, "any", true, kNow - 11), RadioWith(1, "capture", true, kNow)},
       false},
      {"one of several", {RadioWith(0, "idle", true, kNow), RadioWith(3, "", true, kNow - 2)}, true},
  };
  for (const Case& c : cases) {
    Engine engine(nullptr);
    const Overview s = engine.Snapshot(c.radios, kNow);
    EXPECT_EQ(s.Monitoring, c.monitoring) << c.name;
    // Radios out of scope are listed too, in the order given. The size is asserted first because
    // the loop indexes both lists.
    ASSERT_EQ(s.Radios.size(), c.radios.size()) << c.name;
    for (std::size_t i = 0; i < c.radios.size(); ++i) {
      EXPECT_EQ(s.Radios[i].RadioID, c.radios[i].RadioID) << c.name;
    }
  }
}

TEST(Health, SnapshotListsAlertsAfterSweep) {
  Engine engine(nullptr);
  store::Incident inc;
  // 400 s is past the 300 s an alert may stay quiet. Nothing but Snapshot runs after Observe, so
  // Snapshot has to do the sweep.
  inc.TS = kNow - 400;
  inc.Reason = "deauth_flood";
  engine.Observe(inc);
  const Overview s = engine.Snapshot({}, kNow);
  ASSERT_EQ(s.Alerts.size(), 1U);
  EXPECT_EQ(s.Alerts[0].State, State::Resolved);
}

TEST(Health, Json) {
  JsonWriter w;
  // Empty lists are written as [] and not left out.
  ToJson(w, Overview{});
  EXPECT_EQ(w.Take(), R"({"monitoring":false,"radios":[],"alerts":[]})");

  Overview s;
  s.Monitoring = true;
  s.Radios = {RadioHealth{.RadioID = 1, .Role = "", .InScope = true, .Status = "ok", .LastSeen = 1765870000.5}};
  s.Alerts = {Alert{.ID = "deauth_flood|",
                    .Reason = "deauth_flood",
                    .BSSID = "",
                    .State = State::Acked,
                    .FirstSeen = 1,
                    .LastSeen = 2,
                    .Count = 1}};
  ToJson(w, s);
  EXPECT_EQ(w.Take(),
            R"({"monitoring":true,"radios":[{"radio_id":1,"role":"","in_scope":true,"status":"ok",)"
            R"("last_seen":1765870000.5}],"alerts":[{"id":"deauth_flood|","reason":"deauth_flood","bssid":"",)"
            R"("state":"acked","first_seen":1,"last_seen":2,"count":1}]})");
}

}  // namespace
}  // namespace marram::wids
