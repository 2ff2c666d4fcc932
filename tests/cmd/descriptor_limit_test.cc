// The executable under the usual limit of 1,024 open files, capturing from
// a dongle, while several hundred connections arrive and send nothing: it
// neither aborts nor stops serving or capturing, and its log stays short.

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptors.h"
#include "dongle-emulator/emulator.h"
#include "host_process.h"
#include "http_client.h"
#include "raw_connection.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace marram::cmd::testing {
namespace {

using std::chrono::seconds;

constexpr rlim_t kUsualSoftLimit = 1024;
constexpr int kIdleConnections = 600;
// About three seconds of the emulated dongle's captures.
constexpr long kFramesWhileFlooded = 120;

// The frame count in "/api/status"; nothing when the request failed.
std::optional<long> frames(api::testing::HttpClient& client) {
  const api::testing::HttpReply status = client.Get("/api/status");
  std::smatch match;
  if (status.Status != 200 || !std::regex_search(status.Body, match, std::regex(R"(^\{"frames":(\d+),)"))) {
    return std::nullopt;
  }
  return std::stol(match[1].str());
}

TEST(DescriptorLimitTest, IdleConnectionFloodLeavesServingAndCaptureAlone) {
  const marram::testing::TempDir dir;
  emulator::DongleEmulator dongle(emulator::Options{});
  ASSERT_TRUE(dongle.Start());

  std::unique_ptr<HostProcess> host;
  {
    const api::testing::SoftDescriptorLimit limit(kUsualSoftLimit);
    ASSERT_TRUE(limit.Set());
    host = std::make_unique<HostProcess>(HostEnvironment(dir.Path(), {"MARRAM_PORT=" + dongle.Path()}),
                                         std::vector<std::string>{"--headless"});
  }
  ASSERT_TRUE(host->Running());
  const std::uint16_t port = WaitForDashboardPort(*host);
  ASSERT_NE(port, 0);

  api::testing::HttpClient client(port);
  // A start goes to the radios that have told their capabilities; before
  // the dongle's greeting there are none.
  ASSERT_TRUE(marram::testing::WaitUntil(
      [&] { return client.Get("/api/status").Body.find(R"("has_caps":true)") != std::string::npos; }, seconds(60)))
      << host->Log();
  ASSERT_EQ(client.Post("/api/start").Status, 200U) << host->Log();
  ASSERT_TRUE(marram::testing::WaitUntil([&] { return frames(client).value_or(0) > 0; }, seconds(60))) << host->Log();

  std::vector<std::unique_ptr<api::testing::RawConnection>> idle;
  for (int i = 0; i < kIdleConnections; ++i) {
    idle.push_back(std::make_unique<api::testing::RawConnection>(port));
    ASSERT_TRUE(idle.back()->Connected()) << i;
  }
  // The established client is served on, over its own connection, and the
  // capture goes on for a few seconds of the dongle's traffic.
  const auto before = frames(client);
  ASSERT_TRUE(before) << host->Log();
  EXPECT_TRUE(marram::testing::WaitUntil([&] { return frames(client).value_or(0) >= *before + kFramesWhileFlooded; },
                                         seconds(60)))
      << host->Log();
  EXPECT_EQ(client.Connects(), 1);
  EXPECT_EQ(client.Get("/").Status, 200U);

  idle.clear();
  EXPECT_EQ(api::testing::HttpClient(port).Get("/api/radios").Status, 200U);
  const std::string log = host->Log();
  int acceptFailures = 0;
  for (std::size_t at = log.find("http server: accept"); at != std::string::npos;
       at = log.find("http server: accept", at + 1)) {
    ++acceptFailures;
  }
  EXPECT_LE(acceptFailures, 3) << log;
  ExpectCleanEnd(*host);
}

}  // namespace
}  // namespace marram::cmd::testing
