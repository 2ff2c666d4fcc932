// The engine as a whole: demo mode, the HTTP router, the incident fan-out
// and start-up failures.

#include <mutex>
#include <string>
#include <vector>

#include "api/http_server.h"
#include "common/clock.h"
#include "engine_fixture.h"
#include "http_client.h"

namespace marram::hostrun::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using HostTest = EngineTest;

Options Demo() {
  Options options;
  options.Demo = true;
  return options;
}

TEST_F(HostTest, DemoModeRunsOnTheSimulatedDevice) {
  startHost(Demo());
  EXPECT_EQ(log_.Count("demo mode: simulating a capture — no hardware involved"), 1);
  EXPECT_EQ(host_->PortsDesc(), "(demo — no hardware)");
  const LinkStats stats = host_->Stats();
  EXPECT_EQ(stats.BytesRead, 0U);
  EXPECT_EQ(stats.SinceLastMessage.count(), 0);
  EXPECT_FALSE(stats.Connected);

  // Nothing is captured until the operator starts the radios; commands reach
  // the simulated device.
  EXPECT_EQ(host_->FrameCount(), 0);
  host_->Sender().Send(proto::CmdStartMsg());
  EXPECT_TRUE(WaitUntil([&] { return host_->FrameCount() > 0; }));
}

TEST_F(HostTest, RouterSendsTheApiAndStreamsToTheServerAndEveryOtherPathToTheDashboard) {
  startHost(Demo());
  Result<std::unique_ptr<api::HttpServer>> http = api::HttpServer::Listen("127.0.0.1", 0);
  ASSERT_TRUE(http) << http.error().Message();
  (*http)->Serve(host_->Handler());
  api::testing::HttpClient client((*http)->Port());

  const api::testing::HttpReply status = client.Get("/api/status");
  EXPECT_EQ(status.Status, 200U);
  EXPECT_THAT(status.Header("content-type"), HasSubstr("application/json"));
  const api::testing::HttpReply unknown = client.Get("/api/no-such-endpoint");
  EXPECT_EQ(unknown.Status, 404U);
  EXPECT_THAT(unknown.Header("content-type"), HasSubstr("application/json"));
  const api::testing::HttpReply page = client.Get("/");
  EXPECT_EQ(page.Status, 200U);
  EXPECT_THAT(page.Header("content-type"), StartsWith("text/html"));
  // Paths that only look like the API's or the streams' are the
  // dashboard's, which knows no page there (the API would answer in JSON).
  for (const char* path : {"/apix", "/api", "/ws/other", "/wsx"}) {
    const api::testing::HttpReply other = client.Get(path);
    EXPECT_EQ(other.Status, 404U) << path;
    EXPECT_THAT(other.Header("content-type"), StartsWith("text/plain")) << path;
  }
  // The streams answer a plain GET as WebSocket endpoints do.
  EXPECT_EQ(client.Get("/ws").Status, 426U);
  EXPECT_EQ(client.Get("/ws/raw").Status, 426U);
  EXPECT_TRUE((*http)->Shutdown(std::chrono::seconds(5)));
}

TEST_F(HostTest, IncidentsReachTheNotificationAndTheAlertEngine) {
  emulator::DongleEmulator& dongle = plugIn();
  std::mutex mu;
  std::vector<store::Incident> notified;
  Options options = serialOn(dongle.Path());
  options.OnIncident = [&](const store::Incident& incident) {
    std::lock_guard lock(mu);
    notified.push_back(incident);
  };
  startHost(options);

  dongle.EmitReport(
      proto::Incident{.RadioID = 1, .Reason = 0, .BSSID = {2, 0, 0, 0, 0, 1}, .Count = 12, .WindowS = 10});
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return !notified.empty();
  }));
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(notified.size(), 1U);
    EXPECT_EQ(notified[0].Reason, "deauth_flood");
    EXPECT_EQ(notified[0].BSSID, "02:00:00:00:00:01");
    EXPECT_EQ(notified[0].Count, 12);
  }
  const std::vector<wids::Alert> alerts = host_->Wids().List(NowUnix());
  ASSERT_EQ(alerts.size(), 1U);
  EXPECT_EQ(alerts[0].Reason, "deauth_flood");
  // Stored once the write batch is committed.
  EXPECT_TRUE(WaitUntil([&] { return host_->Store().Read().Counts().value().Incidents == 1; }));
}

TEST_F(HostTest, StartFailsWhenTheDatabaseCannotBeOpened) {
  dbPath_ = (dir_ / "missing-dir" / "marram.sqlite").string();
  Result<std::unique_ptr<Host>> started = start(Demo());
  ASSERT_FALSE(started);
  EXPECT_THAT(started.error().Message(), StartsWith("open db: "));
}

TEST_F(HostTest, FramesAreCountedAndCloseStopsTheEngineAndClosesTheDatabase) {
  emulator::DongleEmulator& dongle = plugIn();
  Options options = serialOn(dongle.Path());
  options.MaxFrames = 0;
  startHost(options);
  for (int i = 0; i < 3; ++i) {
    dongle.EmitCapturedFrame(0, Bytes{0xd4, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6}, -40);
  }
  ASSERT_TRUE(WaitUntil([&] { return host_->FrameCount() == 3; }));

  // Stopping the parent stops the engine too; Close then only closes.
  stop_.request_stop();
  host_->Close();
  EXPECT_EQ(host_->Store().Write().CountFrames().error().Message(), "database is closed");
  EXPECT_EQ(store::RunWrite(host_->Writes(), [](store::Writer& w) { return w.Reset(); }).error().Message(),
            "capture engine stopped");
  host_->Close();
}

}  // namespace
}  // namespace marram::hostrun::testing
