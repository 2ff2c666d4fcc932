// Request heads that leave doubt about where the body ends are refused and
// their connection closed, so that nothing hidden after them is ever served
// as a request of its own.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/respond.h"
#include "http_client.h"
#include "test_server.h"

namespace marram::api::testing {
namespace {

using ::testing::StartsWith;

// How many answers `received` holds.
int answers(const std::string& received) {
  int count = 0;
  for (std::size_t at = received.find("HTTP/1.1 "); at != std::string::npos; at = received.find("HTTP/1.1 ", at + 1)) {
    ++count;
  }
  return count;
}

class FramingTest : public ::testing::Test {
 protected:
  // Sends a request with `head` (without its blank line) and a tiny chunked
  // body, then a second request, and returns all that comes back until the
  // server closes.
  std::string sendWithFollower(const std::string& head) {
    return HttpClient(server_.Port())
        .RawUntilClosed("POST /first HTTP/1.1\r\nHost: 127.0.0.1\r\n" + head +
                        "\r\n\r\n0\r\n\r\nGET /hidden HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  }

  TestServer server_{[](Exchange& exchange) {
    (void)exchange.ReadBody(1024);
    respondJSON(exchange, HttpStatus::ok, "{}");
  }};
};

TEST_F(FramingTest, OnlyAFinalChunkedTransferCodingIsAccepted) {
  for (const std::string coding : {"xchunked", "gzip", "identity", "chunked, gzip", "gzip, chunked", "chunked;x=1"}) {
    SCOPED_TRACE(coding);
    const std::string received = sendWithFollower("Transfer-Encoding: " + coding);
    EXPECT_THAT(received, StartsWith("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_THAT(received, ::testing::HasSubstr("Connection: close\r\n"));
    EXPECT_EQ(answers(received), 1);
  }
  EXPECT_EQ(server_.Requests(), 0);
  // Plain chunked is served, and so is the request after it.
  EXPECT_EQ(answers(sendWithFollower("Transfer-Encoding: Chunked")), 2);
  EXPECT_EQ(server_.Requests(), 2);
}

TEST_F(FramingTest, AmbiguousLengthsAndHostsAreRefused) {
  for (const std::string head : {
           "Transfer-Encoding: chunked\r\nContent-Length: 5",
           "Content-Length: 5\r\nTransfer-Encoding: chunked",
           "Transfer-Encoding: gzip\r\nContent-Length: 5",
           "Content-Length: 5\r\nHost: 127.0.0.1",
       }) {
    SCOPED_TRACE(head);
    const std::string received = sendWithFollower(head);
    EXPECT_THAT(received, StartsWith("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_EQ(answers(received), 1);
  }
  EXPECT_EQ(server_.Requests(), 0);
}

}  // namespace
}  // namespace marram::api::testing
