// What one client may hold of the server: time-outs for request heads,
// bodies, idle keep-alive connections and stalled writes, the cap on open
// connections, WebSocket keep-alive, and descriptors given back as soon as
// a connection ends.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/hub.h"
#include "api/respond.h"
#include "api/ws.h"
#include "common/publisher.h"
#include "common/signal.h"
#include "descriptors.h"
#include "http_client.h"
#include "raw_connection.h"
#include "support/wait.h"
#include "test_server.h"
#include "ws_client.h"

namespace marram::api::testing {
namespace {

using marram::testing::kDefaultDeadline;
using marram::testing::WaitUntil;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kGet = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// Time-outs short enough for a test to sit through, with a connection cap high enough to stay out
// of the way of tests that open one or two.
constexpr Limits kShort{.Head = milliseconds(300),
                        .Body = milliseconds(300),
                        .Idle = milliseconds(300),
                        .WriteStall = milliseconds(300),
                        .WebSocketIdle = milliseconds(400),
                        .MaxConnections = 256,
                        .DiscardBytes = 1 << 20,
                        .DiscardTime = milliseconds(300)};

void answerOk(Exchange& exchange) {
  respondJSON(exchange, HttpStatus::ok, R"({"ok":true})");
}

TEST(TimeOutTest, HalfARequestHeadIsCutOffAtTheHeadTimeOut) {
  TestServer server(answerOk, kShort);
  RawConnection connection(server.Port());
  const auto start = Clock::now();
  // The blank line that ends a request head is missing, so the server has nothing to hand to the
  // handler.
  ASSERT_TRUE(connection.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  EXPECT_TRUE(connection.WaitClosed(kDefaultDeadline));
  // The lower bound shows that the time-out ended the connection, not an immediate refusal.
  EXPECT_GE(Clock::now() - start, kShort.Head);
  EXPECT_EQ(connection.Received(), "");
  EXPECT_EQ(server.Requests(), 0);
}

TEST(TimeOutTest, HeadTrickledByteByByteIsCutOffAllTheSame) {
  TestServer server(answerOk, kShort);
  RawConnection connection(server.Port());
  // Every byte comes well within the time-out; the head as a whole would
  // take ten times as long.
  const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(100, 'x') + "\r\n\r\n";
  // One byte every 30 ms makes the 144-byte head last about 4.3 s against a limit of 300 ms. A
  // timer restarted by each byte would never fire, so this passes only if the limit covers the
  // head as a whole.
  EXPECT_TRUE(connection.TrickleUntilClosed(head, kShort.Head / 10));
  EXPECT_EQ(server.Requests(), 0);
}

TEST(TimeOutTest, IdleKeptAliveConnectionIsClosedAtTheIdleTimeOut) {
  TestServer server(answerOk, kShort);
  RawConnection connection(server.Port());
  const auto start = Clock::now();
  ASSERT_TRUE(connection.Send(kGet));
  EXPECT_TRUE(connection.WaitClosed(kDefaultDeadline));
  // Closing right after the answer would also satisfy WaitClosed; the elapsed time shows that the
  // connection was kept open for a while first.
  EXPECT_GE(Clock::now() - start, kShort.Idle);
  EXPECT_THAT(connection.Received(), ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
}

TEST(TimeOutTest, BodyThatStopsComingFailsTheReadAtTheBodyTimeOut) {
  // Declared before the server so that it outlives the handler that raises it.
  OneShot failed;
  TestServer server(
      [&](Exchange& exchange) {
        // The limit of 1024 is well above the announced 100 bytes, so the read can fail only
        // because the rest of the body never comes: 8 bytes are sent and 92 stay missing.
        if (!exchange.ReadBody(1024)) {
          failed.Raise();
        }
      },
      kShort);
  RawConnection connection(server.Port());
  ASSERT_TRUE(connection.Send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"half\":"));
  EXPECT_TRUE(failed.WaitFor(kDefaultDeadline));
  EXPECT_TRUE(connection.WaitClosed(kDefaultDeadline));
}

TEST(WriteStallTest, ClientThatStopsReadingIsDropped) {
  // 32 MiB against a 4096-byte receive buffer is meant to be far more than the sockets can take
  // in, so the server's write has to stall.
  const std::string large(32 << 20, 'x');
  TestServer server([&](Exchange& exchange) { exchange.Respond(textResponse(HttpStatus::ok, large)); }, kShort);
  RawConnection connection(server.Port(), 4096);
  ASSERT_TRUE(connection.Send(kGet));
  // Waiting for the request first matters: before the connection is accepted the count is zero as
  // well, and the next check would pass without testing anything.
  ASSERT_TRUE(WaitUntil([&] { return server.Requests() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return server.Http().Connections() == 0; }));
}

TEST(ConnectionCapTest, PastTheCapNewConnectionsGet503WhileEstablishedOnesAreServed) {
  Limits limits;
  limits.MaxConnections = 3;
  TestServer server(answerOk, limits);
  std::vector<std::unique_ptr<HttpClient>> established;
  for (int i = 0; i < 3; ++i) {
    // Each client holds its own keep-alive connection, and its completed request proves that the
    // server has taken it on before the next one is opened.
    established.push_back(std::make_unique<HttpClient>(server.Port()));
    ASSERT_EQ(established.back()->Get("/").Status, 200U);
  }

  HttpClient turnedAway(server.Port());
  const HttpReply busy = turnedAway.Get("/");
  EXPECT_EQ(busy.Status, 503U) << busy.Error;
  EXPECT_EQ(busy.Header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(busy.Header("connection"), "close");
  EXPECT_EQ(busy.Body, "{\"error\":\"too many connections\"}\n");

  for (const auto& client : established) {
    EXPECT_EQ(client->Get("/").Status, 200U);
    // A client reconnects quietly when its connection is gone, so only this count proves that the
    // established connection itself was served.
    EXPECT_EQ(client->Connects(), 1);
  }
  // Once a client leaves there is room again.
  established.pop_back();
  // Three established less the one just dropped leaves two; the refused connection must not be
  // counted either. The server learns of the close in its own time, hence the wait.
  ASSERT_TRUE(WaitUntil([&] { return server.Http().Connections() == 2; }));
  EXPECT_EQ(HttpClient(server.Port()).Get("/").Status, 200U);
}

TEST(DescriptorTest, ClosedConnectionsGiveTheirDescriptorsBackAtOnce) {
  TestServer server(answerOk);
  // Taken with the server already running, so only what the 60 connections below leave behind can
  // raise the number.
  const int before = OpenDescriptors();
  // Connections the client closes, and ones the server closes itself.
  for (int i = 0; i < 50; ++i) {
    // The client is a temporary, so its end of the connection closes with the statement.
    ASSERT_EQ(HttpClient(server.Port()).Get("/").Status, 200U);
  }
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(HttpClient(server.Port()).Do("GET", "/", {}, {{"Connection", "close"}}).Status, 200U);
  }
  // No further connection comes to make the server look back.
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() <= before; })) << OpenDescriptors() << " > " << before;
  EXPECT_EQ(server.Http().Connections(), 0U);
}

struct Padding {
  std::string Text;
};

// Gives events a payload of a chosen size: a Text of one "x" becomes {"pad":"x"}.
void ToJson(JsonWriter& w, const Padding& p) {
  w.BeginObject().Key("pad").String(p.Text).EndObject();
}

// The hub is a member while each test's server is a local, so the server is destroyed first and
// its handler never outlives the hub it points to.
class WebSocketLimitTest : public ::testing::Test {
 protected:
  void publish(std::size_t size) { hub_.Publish("frame", Record<Padding>(Padding{std::string(size, 'x')})); }

  Hub hub_;
};

TEST_F(WebSocketLimitTest, ClientThatNeverAnswersPingsIsDroppedAfterTheIdleLimit) {
  TestServer server([&](Exchange& exchange) { serveWS(&hub_, exchange); }, kShort);
  // A reading client answers the pings; the other never reads, so never
  // answers.
  auto live = WsClient::Connect(server.Port(), "/ws");
  ASSERT_NE(live.Client, nullptr) << live.Error;
  std::mutex mu;
  std::vector<std::string> received;
  // Reading happens on its own thread because Read() blocks; `received` is shared with the test's
  // thread, so both sides take `mu`.
  std::jthread reader([&] {
    while (const auto message = live.Client->Read()) {
      std::lock_guard lock(mu);
      received.push_back(*message);
    }
  });
  auto silent = WsClient::Connect(server.Port(), "/ws");
  ASSERT_NE(silent.Client, nullptr) << silent.Error;
  // Both must have been seen as subscribed, or the count of one below could mean that the second
  // had not joined yet.
  ASSERT_TRUE(WaitUntil([&] { return hub_.Subscribers() == 2; }));

  EXPECT_TRUE(WaitUntil([&] { return hub_.Subscribers() == 1; }));
  // The live client, connected longer than the silent one, is still served.
  publish(1);
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return received.size() == 1;
  }));
  // Needed before the scope ends: locals go in reverse order, so the reader is joined before the
  // server is destroyed. Its loop ends only when Read() returns nothing, which closing the stream
  // brings about.
  EXPECT_TRUE(server.Http().Shutdown(kDefaultDeadline));
}

TEST_F(WebSocketLimitTest, ClientThatStopsReadingIsDroppedAfterTheWriteStall) {
  Limits limits;
  // Only the write limit is shortened. With kShort the 400 ms ping limit could drop the client
  // first and hide what is tested here.
  limits.WriteStall = milliseconds(300);
  TestServer server([&](Exchange& exchange) { serveWS(&hub_, exchange); }, limits);
  auto stalled = WsClient::Connect(server.Port(), "/ws", {.ReceiveBufferSize = 4096});
  ASSERT_NE(stalled.Client, nullptr) << stalled.Error;
  ASSERT_TRUE(WaitUntil([&] { return hub_.Subscribers() == 1; }));
  // Events keep coming until the writer, stuck on a full socket, gives up.
  EXPECT_TRUE(WaitUntil([&] {
    // The polled condition has a side effect on purpose: each check publishes another 64 KiB, so
    // the backlog grows until the socket is full.
    publish(std::size_t{64} * 1024);
    return hub_.Subscribers() == 0;
  }));
}

}  // namespace
}  // namespace marram::api::testing
