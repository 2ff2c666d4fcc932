// The marram-desktop executable as a user runs it: configuration from the
// environment, the demo fallback, serving the API and the push stream, and
// the orderly end on SIGTERM.

#include <signal.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_process.h"
#include "http_client.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "ws_client.h"

namespace marram::cmd::testing {
namespace {

using std::chrono::seconds;
using ::testing::HasSubstr;

class ProcessTest : public ::testing::Test {
 protected:
  std::vector<std::string> env(const std::vector<std::string>& extra) const {
    return HostEnvironment(dir_.Path(), extra);
  }

  marram::testing::TempDir dir_;
};

// Demo mode from start to the first attack: the capture starts only when
// asked, then the neighbourhood, its frames and the deauthentication flood
// are pushed over "/ws" within a minute.
TEST_F(ProcessTest, DemoCaptureIsServedAndPushed) {
  HostProcess host(env({"MARRAM_DEMO=1"}));
  ASSERT_TRUE(host.Running());
  const std::uint16_t port = WaitForDashboardPort(host);
  ASSERT_NE(port, 0);
  EXPECT_THAT(host.Log(), HasSubstr("demo mode: simulating a capture — no hardware involved"));
  // Without a display there is no window: the host serves only.
  EXPECT_THAT(host.Log(), HasSubstr("desktop: no window, serving only: "));
  // The per-user directory is created even though MARRAM_DB names the file.
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "config" / "marram-desktop"));

  api::testing::HttpClient client(port);
  const api::testing::HttpReply status = client.Get("/api/status");
  ASSERT_EQ(status.Status, 200U) << status.Error;
  EXPECT_THAT(status.Body, ::testing::StartsWith(R"({"frames":0,"aps":0,"clients":0,"incidents":0,"radios":[)"));
  const api::testing::HttpReply page = client.Get("/");
  EXPECT_EQ(page.Status, 200U);
  EXPECT_THAT(page.Body, HasSubstr("<title>Marram"));

  auto ws = api::testing::WsClient::Connect(port, "/ws");
  ASSERT_NE(ws.Client, nullptr) << ws.Error;
  const api::testing::HttpReply started = client.Post("/api/start");
  ASSERT_EQ(started.Status, 200U) << started.Body;
  EXPECT_EQ(started.Body, "{\"status\":\"sent\"}\n");

  const auto deadline = std::chrono::steady_clock::now() + seconds(60);
  std::set<std::string> types;
  bool deauthFlood = false;
  while (!(deauthFlood && types.contains("ap") && types.contains("client") && types.contains("frame")) &&
         std::chrono::steady_clock::now() < deadline) {
    const auto message = ws.Client->Read();
    ASSERT_TRUE(message) << "the push stream ended";
    const std::size_t at = message->find(R"("type":")");
    ASSERT_NE(at, std::string::npos) << *message;
    const std::string type = message->substr(at + 8, message->find('"', at + 8) - at - 8);
    types.insert(type);
    deauthFlood =
        deauthFlood || (type == "incident" && message->find(R"("reason":"deauth_flood")") != std::string::npos);
  }
  EXPECT_TRUE(deauthFlood) << "pushed types: " << ::testing::PrintToString(types);
  EXPECT_THAT(types, ::testing::IsSupersetOf({"ap", "client", "frame", "radio", "incident"}));

  // The queries show what was pushed, once its write batch is committed.
  EXPECT_TRUE(marram::testing::WaitUntil(
      [&] { return client.Get("/api/incidents").Body.find(R"("reason":"deauth_flood")") != std::string::npos; }));
  for (const std::string target : {"/api/aps", "/api/clients", "/api/frames"}) {
    const api::testing::HttpReply list = client.Get(target);
    EXPECT_EQ(list.Status, 200U);
    EXPECT_NE(list.Body, "[]\n") << target;
  }

  // The stored capture downloads as a pcap file (little-endian magic first).
  const api::testing::HttpReply capture = client.Get("/api/export.pcap");
  EXPECT_EQ(capture.Status, 200U);
  EXPECT_EQ(capture.Header("content-type"), "application/vnd.tcpdump.pcap");
  EXPECT_TRUE(capture.Body.starts_with("\xd4\xc3\xb2\xa1")) << capture.Body.size();
  EXPECT_GT(capture.Body.size(), 24U);
  EXPECT_EQ(client.Do("POST", "/api/export.pcap").Status, 405U);
  ExpectCleanEnd(host);
}

TEST_F(ProcessTest, FailedHardwareStartFallsBackToDemo) {
  const std::string missing = (dir_ / "no-such-port").string();
  HostProcess host(env({"MARRAM_PORT=" + missing}));
  ASSERT_TRUE(host.Running());
  const std::uint16_t port = WaitForDashboardPort(host);
  ASSERT_NE(port, 0);
  EXPECT_THAT(host.Log(), HasSubstr("real-hardware start failed (open serial port(s): "));
  EXPECT_THAT(host.Log(), HasSubstr(") — starting in demo mode pending user confirmation"));
  api::testing::HttpClient client(port);
  EXPECT_TRUE(marram::testing::WaitUntil(
      [&] { return client.Get("/api/radios").Body.find(R"("port":"demo://simulated")") != std::string::npos; }));
  ExpectCleanEnd(host);
}

TEST_F(ProcessTest, UnusableDatabaseEndsTheProcessWithStatusOne) {
  std::filesystem::create_directories(dir_ / "a-directory");
  HostProcess host(env({"MARRAM_DEMO=true", "MARRAM_DB=" + (dir_ / "a-directory").string()}));
  ASSERT_TRUE(host.Running());
  EXPECT_EQ(host.WaitForExit(seconds(30)), 1) << host.Log();
  EXPECT_THAT(host.Log(), HasSubstr("start capture engine: open db: "));
}

TEST_F(ProcessTest, UnusableHTTPPortIsLoggedAndTheEngineRunsOn) {
  HostProcess host(env({"MARRAM_DEMO=1", "MARRAM_HTTP_PORT=-1"}));
  ASSERT_TRUE(host.Running());
  EXPECT_TRUE(host.WaitForLog(std::regex("http server error: "), seconds(60))) << host.Log();
  ExpectCleanEnd(host);
}

}  // namespace
}  // namespace marram::cmd::testing
