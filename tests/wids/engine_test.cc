/*
 * Drives the alert engine with hand-made incidents and checks the alerts it lists, the transitions
 * it accepts and the events it publishes. Time comes from the incidents and the call arguments,
 * not from a clock: the tests use kT plus an offset, so five quiet minutes cost nothing. Fixture
 * tests get a fresh engine wired to a recording publisher, while those on a null or re-entrant
 * publisher build their own. Listing is not passive, since it first resolves alerts that have been
 * quiet too long, so the time passed to it matters.
 */
#include "wids/engine.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "wids/recording_publisher.h"

namespace marram::wids {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Optional;

constexpr std::string_view kAP = "aa:bb:cc:dd:ee:ff";
constexpr std::string_view kNoSuchAlert = "no such WIDS alert (it may already be resolved)";
// A whole number of seconds, so adding whole or half seconds is exact in a double and the tests
// can compare times with EXPECT_EQ.
constexpr double kT = 1765870000.0;

store::Incident IncidentAt(double ts, std::string_view reason = "deauth_flood", std::string_view bssid = kAP) {
  store::Incident inc;
  inc.TS = ts;
  inc.Reason = reason;
  inc.BSSID = bssid;
  // Ten rather than one, so that an alert adding up incident counts would show 20 after two
  // incidents where the tests expect 2.
  inc.Count = 10;
  inc.WindowS = 10;
  return inc;
}

class EngineTest : public ::testing::Test {
 protected:
  // Declared before engine_, which is given its address, so that it is destroyed after it.
  RecordingPublisher pub_;
  Engine engine_{&pub_};

  Alert Only(double now) {
    const auto alerts = engine_.List(now);
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the next line
    // therefore has to keep front() off an empty vector.
    EXPECT_EQ(alerts.size(), 1U);
    return alerts.empty() ? Alert{} : alerts.front();
  }
};

TEST_F(EngineTest, IncidentsFoldIntoOneAlertPerReasonAndBSSID) {
  engine_.Observe(IncidentAt(kT));
  engine_.Observe(IncidentAt(kT + 60));
  const Alert a = Only(kT + 61);
  EXPECT_EQ(a.ID, "deauth_flood|aa:bb:cc:dd:ee:ff");
  EXPECT_EQ(a.Reason, "deauth_flood");
  EXPECT_EQ(a.BSSID, kAP);
  EXPECT_EQ(a.State, State::Open);
  EXPECT_EQ(a.FirstSeen, kT);
  EXPECT_EQ(a.LastSeen, kT + 60);
  // Each incident counts once, whatever its own count.
  EXPECT_EQ(a.Count, 2);

  engine_.Observe(IncidentAt(kT + 62, "disassoc_flood"));
  // An incident without a BSSID still gets an alert, whose id ends at the separator.
  engine_.Observe(IncidentAt(kT + 63, "evil_twin", ""));
  EXPECT_THAT(engine_.List(kT + 64),
              ElementsAre(Field(&Alert::ID, "evil_twin|"), Field(&Alert::ID, "disassoc_flood|aa:bb:cc:dd:ee:ff"),
                          Field(&Alert::ID, "deauth_flood|aa:bb:cc:dd:ee:ff")));
}

// An evil twin's incident as the pipeline records it.
store::Incident TwinAt(double ts, std::string_view bssid, std::string_view ssid, std::string_view confidence) {
  store::Incident inc = IncidentAt(ts, "evil_twin", bssid);
  JsonWriter w;
  w.BeginObject().Key("ssid").String(ssid).Key("confidence").String(confidence).EndObject();
  inc.Raw = w.Take();
  return inc;
}

TEST_F(EngineTest, LowConfidenceTwinsOfOneSSIDFoldIntoOneAlert) {
  // A campus SSID's further access points, and one twin the host is sure of.
  engine_.Observe(TwinAt(kT, "00:11:22:00:00:02", "campus|net", "low"));
  engine_.Observe(TwinAt(kT + 1, "00:11:22:00:00:03", "campus|net", "low"));
  engine_.Observe(TwinAt(kT + 2, "02:66:77:00:00:01", "campus|net", "high"));
  engine_.Observe(TwinAt(kT + 3, "00:11:22:00:00:04", "campus|net", "low"));
  engine_.Observe(TwinAt(kT + 4, "00:11:22:00:00:09", "other", "low"));

  // Newest first puts "other" (kT + 4) at 0, the campus alert (kT + 3) at 1 and the
  // high-confidence twin (kT + 2) at 2.
  const auto alerts = engine_.List(kT + 5);
  ASSERT_EQ(alerts.size(), 3U);
  const Alert& campus = alerts[1];
  // The SSID goes into the id as hex, so its own '|' (7c) cannot be taken for the separator.
  EXPECT_EQ(campus.ID, "evil_twin|ssid:63616d7075737c6e6574");
  EXPECT_EQ(campus.Count, 3);
  EXPECT_EQ(campus.FirstSeen, kT);
  // The alert names the access point folded in last, while FirstSeen stays with the first.
  EXPECT_EQ(campus.BSSID, "00:11:22:00:00:04");
  EXPECT_EQ(campus.SSID, "campus|net");
  EXPECT_EQ(campus.Confidence, "low");
  EXPECT_EQ(alerts[0].ID, "evil_twin|ssid:6f74686572");
  EXPECT_EQ(alerts[2].ID, "evil_twin|02:66:77:00:00:01");
  EXPECT_EQ(alerts[2].Confidence, "high");
  EXPECT_TRUE(engine_.Ack(campus.ID, kT + 5).has_value());
}

TEST_F(EngineTest, TwinWithoutReadableJudgementStaysOnItsBSSID) {
  store::Incident unreadable = IncidentAt(kT, "evil_twin");
  // Text that does not parse yields neither SSID nor confidence, so the alert is keyed by BSSID
  // and the incident is not lost.
  unreadable.Raw = "{not json";
  engine_.Observe(unreadable);
  const Alert a = Only(kT);
  EXPECT_EQ(a.ID, "evil_twin|aa:bb:cc:dd:ee:ff");
  EXPECT_EQ(a.SSID, "");
}

TEST_F(EngineTest, IncidentReopensAcknowledgedAndResolvedAlerts) {
  engine_.Observe(IncidentAt(kT));
  const std::string id = Only(kT).ID;
  ASSERT_TRUE(engine_.Ack(id, kT + 1).has_value());
  engine_.Observe(IncidentAt(kT + 2));
  Alert a = Only(kT + 2);
  EXPECT_EQ(a.State, State::Open);
  EXPECT_EQ(a.Count, 2);

  ASSERT_TRUE(engine_.Resolve(id, kT + 3).has_value());
  engine_.Observe(IncidentAt(kT + 4));
  a = Only(kT + 4);
  // Reopening continues the same alert: the count goes on from 2 to 3 and FirstSeen stays at kT.
  EXPECT_EQ(a.ID, id);
  EXPECT_EQ(a.State, State::Open);
  EXPECT_EQ(a.Count, 3);
  EXPECT_EQ(a.FirstSeen, kT);
  EXPECT_EQ(a.LastSeen, kT + 4);
}

TEST_F(EngineTest, Transitions) {
  engine_.Observe(IncidentAt(kT));
  const std::string id = Only(kT).ID;

  auto acked = engine_.Ack(id, kT + 1);
  ASSERT_TRUE(acked.has_value());
  EXPECT_EQ(acked->State, State::Acked);
  // Acknowledging is not a sighting, so LastSeen does not move.
  EXPECT_EQ(acked->LastSeen, kT);
  EXPECT_EQ(acked->Count, 1);
  // Acknowledging again succeeds; resolving an acknowledged alert too.
  EXPECT_TRUE(engine_.Ack(id, kT + 2).has_value());
  auto resolved = engine_.Resolve(id, kT + 3);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->State, State::Resolved);

  // Four refusals with one message: two on an alert already resolved, one on an id with an empty
  // BSSID that no incident raised, one on an id without a separator.
  for (const auto& r : {engine_.Ack(id, kT + 4), engine_.Resolve(id, kT + 4), engine_.Ack("deauth_flood|", kT + 4),
                        engine_.Resolve("nope", kT + 4)}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), kNoSuchAlert);
  }
  EXPECT_EQ(Only(kT + 5).State, State::Resolved);
}

TEST_F(EngineTest, QuietAlertsResolveAfterFiveMinutes) {
  engine_.Observe(IncidentAt(kT));
  engine_.Observe(IncidentAt(kT + 100, "evil_twin"));
  const std::string id = "deauth_flood|aa:bb:cc:dd:ee:ff";
  // The quiet time runs from the incident at kT, not from this acknowledgement; counted from here,
  // only 299.5 s would have passed at kT + 300.5 and the alert would still be acked.
  ASSERT_TRUE(engine_.Ack(id, kT + 1).has_value());

  // 300 s quiet is not yet more than 300 s.
  auto alerts = engine_.List(kT + 300);
  ASSERT_EQ(alerts.size(), 2U);
  EXPECT_EQ(alerts[1].State, State::Acked);

  alerts = engine_.List(kT + 300.5);
  ASSERT_EQ(alerts.size(), 2U);
  EXPECT_EQ(alerts[0].State, State::Open);
  EXPECT_EQ(alerts[1].ID, id);
  EXPECT_EQ(alerts[1].State, State::Resolved);

  auto r = engine_.Ack(id, kT + 300.5);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), kNoSuchAlert);
}

TEST_F(EngineTest, KeepsTheMostRecentlySeenResolvedAlerts) {
  // A finding a second from ever new forged addresses, each resolving itself.
  const int alerts = 3 * static_cast<int>(kMaxResolvedAlerts);
  for (int i = 0; i < alerts; ++i) {
    // The two low bytes of i end the address: i = 258 gives 02:00:00:00:01:02. Addresses stay
    // distinct while i is below 65536.
    engine_.Observe(IncidentAt(kT + i, "spoofed_mgmt", fmt::format("02:00:00:00:{:02x}:{:02x}", i >> 8, i & 0xff)));
  }
  // One second past the last incident. Alert i has then been quiet for alerts - i seconds, so the
  // last 300 are still within the limit and open.
  const double now = kT + alerts;
  const auto listed = engine_.List(now);
  const auto resolved = std::ranges::count(listed, State::Resolved, &Alert::State);
  EXPECT_LE(resolved, static_cast<std::ptrdiff_t>(2 * kMaxResolvedAlerts));
  EXPECT_GE(resolved, static_cast<std::ptrdiff_t>(kMaxResolvedAlerts));
  // Those of the last five minutes are open, and all are there.
  EXPECT_EQ(listed.size() - static_cast<std::size_t>(resolved), static_cast<std::size_t>(kAutoResolveS));
  // The oldest went first.
  EXPECT_EQ(listed.back().FirstSeen, now - static_cast<double>(listed.size()));
}

TEST_F(EngineTest, TransitionSweepsFirst) {
  engine_.Observe(IncidentAt(kT));
  // No List call comes before this, so the refusal shows that Resolve itself sweeps quiet alerts
  // before it looks at the state.
  auto r = engine_.Resolve("deauth_flood|aa:bb:cc:dd:ee:ff", kT + 301);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), kNoSuchAlert);
}

TEST_F(EngineTest, PublishesEveryChangeButNotSweeps) {
  engine_.Observe(IncidentAt(kT));
  ASSERT_TRUE(engine_.Ack("deauth_flood|aa:bb:cc:dd:ee:ff", kT + 0.5).has_value());
  // This sweep resolves the alert and the next call is refused; neither adds an event, so two
  // remain.
  engine_.List(kT + 400);
  EXPECT_FALSE(engine_.Ack("deauth_flood|aa:bb:cc:dd:ee:ff", kT + 400).has_value());

  const auto events = pub_.Events();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].Type, "wids_alert");
  EXPECT_EQ(events[0].Payload,
            R"({"id":"deauth_flood|aa:bb:cc:dd:ee:ff","reason":"deauth_flood","bssid":"aa:bb:cc:dd:ee:ff",)"
            R"("state":"open","first_seen":1765870000,"last_seen":1765870000,"count":1})");
  EXPECT_EQ(events[1].Type, "wids_alert");
  EXPECT_THAT(events[1].Carried, Optional(AllOf(Field(&Alert::State, State::Acked), Field(&Alert::Count, 1))));
}

// A subscriber may read the engine from inside Publish: the engine's lock is
// not held while publishing.
class ReadingPublisher : public Publisher {
 public:
  // Set after construction, because engine and publisher each need the other's address.
  Engine* engine = nullptr;
  std::size_t seen = 0;

  // Runs on the thread that is inside Observe or Ack; with the lock held there, List would wait on
  // its own caller.
  void Publish(std::string_view /*type*/, const EventData& /*data*/) override { seen = engine->List(kT).size(); }
};

TEST(Engine, PublishesOutsideItsLock) {
  ReadingPublisher pub;
  Engine engine(&pub);
  pub.engine = &engine;
  engine.Observe(IncidentAt(kT));
  // One, not zero: the alert is already stored when its event goes out.
  EXPECT_EQ(pub.seen, 1U);
  ASSERT_TRUE(engine.Ack("deauth_flood|aa:bb:cc:dd:ee:ff", kT).has_value());
}

TEST(Engine, WithoutPublisher) {
  Engine engine(nullptr);
  // A null publisher is allowed: the change goes through without an event.
  engine.Observe(IncidentAt(kT));
  EXPECT_TRUE(engine.Resolve("deauth_flood|aa:bb:cc:dd:ee:ff", kT).has_value());
}

TEST(Alert, Json) {
  JsonWriter w;
  // Empty SSID and Confidence leave their keys out of the JSON altogether, and fractional seconds
  // are kept.
  ToJson(w, Alert{.ID = "evil_twin|",
                  .Reason = "evil_twin",
                  .BSSID = "",
                  .State = State::Resolved,
                  .FirstSeen = 1765870000.5,
                  .LastSeen = 1765870100.125,
                  .Count = 3});
  EXPECT_EQ(w.Take(),
            R"({"id":"evil_twin|","reason":"evil_twin","bssid":"","state":"resolved","first_seen":1765870000.5,)"
            R"("last_seen":1765870100.125,"count":3})");
  w.Clear();
  ToJson(w, Alert{.ID = "evil_twin|ssid:6e6574",
                  .Reason = "evil_twin",
                  .BSSID = "00:11:22:00:00:04",
                  .FirstSeen = 1,
                  .LastSeen = 2,
                  .Count = 2,
                  .SSID = "net",
                  .Confidence = "low"});
  EXPECT_EQ(w.Take(), R"({"id":"evil_twin|ssid:6e6574","reason":"evil_twin","bssid":"00:11:22:00:00:04","ssid":"net",)"
                      R"("confidence":"low","state":"open","first_seen":1,"last_seen":2,"count":2})");
  EXPECT_EQ(StateName(State::Open), "open");
  EXPECT_EQ(StateName(State::Acked), "acked");
}

}  // namespace
}  // namespace marram::wids
