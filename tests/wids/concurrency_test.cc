// The live state is written by the dispatch thread and read by HTTP handler
// threads at the same time. This drives all of it from several threads at
// once; run under the sanitizers it shows that every object guards itself.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/hex.h"
#include "common/json_writer.h"
#include "dedupe/tracker.h"
#include "incidents/anomaly.h"
#include "incidents/deauth.h"
#include "incidents/eviltwin.h"
#include "radios/tracker.h"
#include "support/wait.h"
#include "wids/engine.h"

namespace marram::wids {
namespace {

class CountingPublisher : public Publisher {
 public:
  // Encodes each event as a hub would, on the publishing thread.
  void Publish(std::string_view /*type*/, const EventData& data) override {
    JsonWriter w;
    data.WriteJson(w);
    if (!w.Text().empty()) {
      count.fetch_add(1);
    }
  }
  // Atomic because events arrive from two threads: the dispatch thread through Observe and the
  // operator thread through Ack and Resolve.
  std::atomic<int> count{0};
};

constexpr int kFrames = 20000;
constexpr double kT = 1765870000.0;

TEST(LiveState, ReadersWhileDispatchFeeds) {
  // Written by the dispatch thread while the other threads and the radio tracker's clock callback
  // read it. Like the objects the threads capture by reference, it is declared before them, so
  // that on an early return the jthreads stop and join before it is destroyed.
  std::atomic<double> clock{kT};
  radios::Tracker radioTable([&] { return clock.load(); });
  dedupe::Tracker dedupe;
  incidents::DeauthTracker deauth;
  incidents::EvilTwinTracker evilTwin;
  incidents::RetryRateAnomalyTracker anomaly;
  CountingPublisher pub;
  Engine engine(&pub);

  std::atomic<int> snapshotsTaken{0};
  std::atomic<int> transitionsTried{0};
  std::atomic<bool> readerFault{false};

  // An HTTP handler's view: radio list, then the status built from it.
  std::jthread statusReader([&](const std::stop_token& stop) {
    std::map<int, std::int64_t> framesSeen;
    JsonWriter w;
    while (!stop.stop_requested()) {
      const auto list = radioTable.List();
      for (std::size_t i = 0; i < list.size(); ++i) {
        // Two rules for a consistent list: radio ids strictly ascending, and no radio's frame
        // count lower than in an earlier list. A radio met for the first time compares against the
        // 0 that the map inserts.
        if ((i > 0 && list[i - 1].RadioID >= list[i].RadioID) || list[i].Frames < framesSeen[list[i].RadioID]) {
          readerFault = true;
        }
        framesSeen[list[i].RadioID] = list[i].Frames;
      }
      const Overview s = engine.Snapshot(list, clock.load());
      // Newest first; the strict comparison lets alerts with equal LastSeen stand in either order.
      if (!std::is_sorted(s.Alerts.begin(), s.Alerts.end(),
                          [](const Alert& a, const Alert& b) { return a.LastSeen > b.LastSeen; })) {
        readerFault = true;
      }
      ToJson(w, s);
      w.Clear();
      snapshotsTaken.fetch_add(1);
    }
  });

  // The operator acknowledging and resolving alerts and setting roles.
  std::jthread operatorThread([&](const std::stop_token& stop) {
    for (int i = 0; !stop.stop_requested(); ++i) {
      const auto alerts = engine.List(clock.load());
      if (!alerts.empty()) {
        // Moves through the list as i grows, acknowledging on even turns and resolving on odd
        // ones. The result is dropped because a refusal is legitimate here: the alert may already
        // be resolved.
        const Alert& a = alerts[static_cast<std::size_t>(i) % alerts.size()];
        (void)(i % 2 == 0 ? engine.Ack(a.ID, clock.load()) : engine.Resolve(a.ID, clock.load()));
      }
      radioTable.SetRole(i % 4, i % 3 == 0 ? "wids" : "any");
      (void)radioTable.HasCaps(i % 4);
      transitionsTried.fetch_add(1);
    }
  });

  std::atomic<bool> fed{false};
  // Plain ints suffice: the dispatch thread alone writes them, and the test reads them after
  // joining it.
  int incidentsObserved = 0;
  int duplicates = 0;
  std::jthread dispatch([&] {
    // Start once both readers are running, so that they overlap the feed.
    ASSERT_TRUE(testing::WaitUntil([&] { return snapshotsTaken.load() > 0 && transitionsTried.load() > 0; }));
    // 20000 frames 10 ms apart cover 200 s of simulated time, however fast the loop runs.
    for (int i = 0; i < kFrames; ++i) {
      const double now = kT + i * 0.01;
      clock = now;
      const int radio = i % 4;
      // Consecutive pairs are one transmission heard by two radios.
      const std::string bssid = fmt::format("02:00:00:00:00:{:02x}", (i / 2) % 8);
      // i = 100 to 103 gives radios 0 to 3, so a block of 100 frames refreshes caps and status for
      // all four.
      if (i % 100 < 4) {
        proto::RadioCaps caps;
        caps.RadioID = static_cast<std::uint8_t>(radio);
        radioTable.SetCaps("/dev/ttyACM0", caps);
        proto::StatusReport status;
        status.RadioID = caps.RadioID;
        radioTable.SetStatus("/dev/ttyACM0", status);
      }
      // Counted before the duplicate check, so both copies of a transmission enter the radios'
      // totals.
      radioTable.SawFrame("/dev/ttyACM0", radio);
      const MacBytes transmitter = {0x02, 0, 0, 0, 0, static_cast<std::uint8_t>((i / 2) % 8)};
      // Frames 6 and 7 share transmitter and number 3 but come from radios 2 and 3, so the second
      // is a duplicate. Half of the frames end here.
      if (dedupe.Observe(transmitter, static_cast<std::uint16_t>(i / 2), radio, now)) {
        ++duplicates;
        continue;
      }
      const auto raise = [&](std::string_view reason) {
        store::Incident incident;
        incident.TS = now;
        incident.Reason = reason;
        incident.BSSID = bssid;
        engine.Observe(incident);
        ++incidentsObserved;
      };
      if (deauth.Observe(bssid, now).Fired) {
        raise("deauth_flood");
      }
      if (evilTwin.Observe(0, "Office", bssid, {.Security = "wpa2"}, now)) {
        raise("evil_twin");
      }
      if (anomaly.Observe(bssid, i % 3 == 0, now).Fired) {
        raise("retry_rate_anomaly");
      }
    }
    fed = true;
  });

  ASSERT_TRUE(testing::WaitUntil([&] { return fed.load(); }, std::chrono::seconds(120)));
  dispatch.join();
  statusReader.request_stop();
  operatorThread.request_stop();
  statusReader.join();
  operatorThread.join();

  EXPECT_FALSE(readerFault.load());
  std::int64_t frames = 0;
  for (const radios::Radio& r : radioTable.List()) {
    frames += r.Frames;
    EXPECT_TRUE(r.HasCaps);
  }
  EXPECT_EQ(frames, kFrames);
  // Resolved alerts stay listed and keep their count when reopened, so the counts add up to the
  // incidents raised.
  std::int64_t folded = 0;
  for (const Alert& a : engine.List(clock.load())) {
    folded += a.Count;
  }
  EXPECT_EQ(duplicates, kFrames / 2);
  EXPECT_GT(incidentsObserved, 0);
  EXPECT_EQ(folded, incidentsObserved);
  // At least, not equal: acknowledging and resolving publish events as well.
  EXPECT_GE(pub.count.load(), incidentsObserved);
}

}  // namespace
}  // namespace marram::wids
