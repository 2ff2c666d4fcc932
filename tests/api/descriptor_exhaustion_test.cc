// Running out of file descriptors: connections that arrive meanwhile are
// turned away, established ones are served on, the failure is logged a
// bounded number of times, and serving resumes once descriptors are free.

#include <fcntl.h>

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/respond.h"
#include "api/throttled_log.h"
#include "common/unique_fd.h"
#include "descriptors.h"
#include "http_client.h"
#include "raw_connection.h"
#include "support/log_capture.h"
#include "support/wait.h"
#include "test_server.h"

namespace marram::api::testing {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;

TEST(ThrottledLogTest, RepeatedFailureIsLoggedOncePerIntervalWithACount) {
  marram::testing::LogCapture log;
  ThrottledLog throttled("accept: ", seconds(10));
  const ThrottledLog::Clock::time_point start;
  for (int i = 0; i < 100; ++i) {
    throttled.Report("Too many open files", start + std::chrono::milliseconds(i * 10));
  }
  throttled.Report("Too many open files", start + seconds(10));
  throttled.Report("Too many open files", start + seconds(25));
  EXPECT_THAT(log.Lines(),
              ElementsAre("accept: Too many open files", "accept: Too many open files (99 more not logged)",
                          "accept: Too many open files"));
}

TEST(DescriptorExhaustionTest, ConnectionsArrivingWithoutDescriptorsAreTurnedAwayAndServingGoesOn) {
  marram::testing::LogCapture log;
  TestServer server([](Exchange& exchange) { respondJSON(exchange, HttpStatus::ok, "{}"); });
  HttpClient established(server.Port());
  ASSERT_EQ(established.Get("/").Status, 200U);

  // A low limit keeps the filling short.
  const SoftDescriptorLimit limit(static_cast<rlim_t>(OpenDescriptors() + 64));
  ASSERT_TRUE(limit.Set());
  std::vector<UniqueFd> filling;
  for (UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); fd.Valid();
       fd = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC))) {
    filling.push_back(std::move(fd));
  }
  // One descriptor for the test's own end of each new connection; the
  // server has none left to accept it with.
  filling.pop_back();
  for (int i = 0; i < 5; ++i) {
    // The test's end takes back the descriptor the last one freed, which the
    // server's own reserve may hold for a moment while it turns one away.
    std::optional<RawConnection> arriving;
    const bool connected = marram::testing::WaitUntil([&] {
      arriving.emplace(server.Port());
      return arriving->Connected();
    });
    ASSERT_TRUE(connected) << "arrival " << i;
    EXPECT_TRUE(arriving->WaitClosed(marram::testing::kDefaultDeadline));
    EXPECT_THAT(arriving->Received(), ::testing::StartsWith("HTTP/1.1 503 Service Unavailable\r\n"));
  }
  EXPECT_EQ(established.Get("/").Status, 200U);
  EXPECT_EQ(established.Connects(), 1);

  filling.clear();
  EXPECT_EQ(HttpClient(server.Port()).Get("/").Status, 200U);
  EXPECT_EQ(log.Count("http server: accept: Too many open files"), 1);
}

}  // namespace
}  // namespace marram::api::testing
