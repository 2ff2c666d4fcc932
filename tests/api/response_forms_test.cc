// The forms an answer takes on the wire: streamed bodies of a known length.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http_client.h"
#include "support/wait.h"
#include "test_server.h"

namespace marram::api::testing {
namespace {

using ::testing::IsEmpty;

// A body of `size` bytes, no two neighbours alike.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 7) ^ (i >> 8));
  }
  return bytes;
}

class StreamedTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kPiece = 64 * 1024;

  // Streams body_ piece by piece, giving up after failAfter_ pieces when
  // that is set.
  Status produce(BodySink& sink) {
    ++produced_;
    for (std::size_t at = 0, piece = 0; at < body_.size(); at += kPiece, ++piece) {
      if (failAfter_ && piece == *failAfter_) {
        return Fail("store walk failed");
      }
      const std::string_view part = std::string_view(body_).substr(at, kPiece);
      if (auto s = sink.Write({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()}); !s) {
        return s;
      }
    }
    return {};
  }

  // What RespondStreamed returned for the `n`th request, once it has.
  std::optional<Status> outcome(std::size_t n) {
    std::optional<Status> found;
    marram::testing::WaitUntil([&] {
      std::lock_guard lock(mu_);
      if (outcomes_.size() > n) {
        found = outcomes_[n];
      }
      return found.has_value();
    });
    return found;
  }

  const std::string body_ = pattern(5 << 20);
  std::atomic<std::uint64_t> announced_ = body_.size();
  std::optional<std::size_t> failAfter_;
  std::atomic<int> produced_ = 0;
  std::mutex mu_;
  std::vector<Status> outcomes_;
  TestServer server_{[this](Exchange& exchange) {
    Response head{HttpStatus::ok, 11};
    head.set("Content-Type", "application/octet-stream");
    Status outcome =
        exchange.RespondStreamed(std::move(head), announced_.load(), [this](BodySink& sink) { return produce(sink); });
    std::lock_guard lock(mu_);
    outcomes_.push_back(std::move(outcome));
  }};
};

TEST_F(StreamedTest, BodyArrivesByteExactAndHeadGetsTheLengthOnly) {
  HttpClient client(server_.Port());
  const HttpReply reply = client.Get("/");
  EXPECT_EQ(reply.Status, 200U);
  EXPECT_EQ(reply.Header("content-length"), std::to_string(body_.size()));
  EXPECT_TRUE(reply.Body == body_) << reply.Body.size();
  const auto first = outcome(0);
  EXPECT_TRUE(first && *first);

  const HttpReply head = client.Do("HEAD", "/");
  EXPECT_EQ(head.Header("content-length"), std::to_string(body_.size()));
  EXPECT_THAT(head.Body, IsEmpty());
  const auto second = outcome(1);
  EXPECT_TRUE(second && *second);
  EXPECT_EQ(produced_, 1);
  // The connection carries on after both.
  EXPECT_EQ(client.Get("/").Status, 200U);
  EXPECT_EQ(client.Connects(), 1);
}

TEST_F(StreamedTest, FailingProducerCutsTheBodyShortAndClosesTheConnection) {
  failAfter_ = 10;
  HttpClient client(server_.Port());
  const HttpReply reply = client.Get("/");
  EXPECT_EQ(reply.Status, 0U);
  EXPECT_EQ(reply.Error, "partial message");
  const auto failed = outcome(0);
  ASSERT_TRUE(failed && !*failed);
  EXPECT_EQ(failed->error().Message(), "store walk failed");
}

TEST_F(StreamedTest, BodyOfAnotherLengthThanAnnouncedClosesTheConnection) {
  const struct {
    std::uint64_t announced;
    std::string error;
  } cases[] = {
      {body_.size() + 1, "streamed body shorter than announced"},
      {body_.size() - 1, "streamed body longer than announced"},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    announced_ = c.announced;
    const HttpReply reply = HttpClient(server_.Port()).Get("/");
    EXPECT_EQ(reply.Status, 0U);
    EXPECT_EQ(reply.Error, "partial message");
    const auto failed = outcome(n++);
    ASSERT_TRUE(failed && !*failed);
    EXPECT_EQ(failed->error().Message(), c.error);
  }
}

}  // namespace
}  // namespace marram::api::testing
