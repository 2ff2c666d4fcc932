// The HTTP layer: routing conventions, keep-alive and bodies, the browser
// guard, the dashboard fallback and graceful shutdown.

#include "api/http_server.h"

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/respond.h"
#include "api_fixture.h"
#include "common/signal.h"
#include "support/wait.h"
#include "ws_client.h"

namespace marram::api::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The message goes in unescaped, so it must hold no quotes or backslashes. The newline at the end
// is part of the body that the server sends.
std::string jsonError(std::string_view message) {
  return R"({"error":")" + std::string(message) + "\"}\n";
}

using RoutingTest = ApiTest;

// The Allow value is compared as text, so the order of the methods counts: alphabetical, with HEAD
// listed wherever GET is.
TEST_F(RoutingTest, WrongMethodIs405WithAllowAndUnknownPathIs404) {
  const struct {
    std::string method;
    std::string target;
    std::string allow;
  } cases[] = {
      {"POST", "/api/status", "GET, HEAD"},
      {"PUT", "/api/incidents", "DELETE, GET, HEAD"},
      {"GET", "/api/ota", "POST"},
      {"GET", "/api/incidents/7", "DELETE"},
      {"DELETE", "/api/wids/alerts/x/ack", "POST"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const HttpReply reply = Client().Do(c.method, c.target);
    EXPECT_EQ(reply.Status, 405U);
    EXPECT_EQ(reply.Header("allow"), c.allow);
    EXPECT_EQ(reply.Body, jsonError("method not allowed"));
  }
  // An unknown name, a trailing slash, a segment too many and an empty segment: none of them may
  // be bent into a nearby route.
  for (const std::string target : {"/api/nothing", "/api/status/", "/api/incidents/1/2", "/api/wids/alerts//ack"}) {
    SCOPED_TRACE(target);
    const HttpReply reply = Client().Get(target);
    EXPECT_EQ(reply.Status, 404U);
    EXPECT_EQ(reply.Header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.Body, jsonError("not found"));
  }
}

TEST_F(RoutingTest, HeadAnswersLikeGetWithoutTheBody) {
  const HttpReply get = Client().Get("/api/status");
  const HttpReply head = Client().Do("HEAD", "/api/status");
  ASSERT_EQ(get.Status, 200U);
  EXPECT_EQ(head.Status, 200U);
  EXPECT_EQ(head.Header("content-type"), "application/json; charset=utf-8");
  // Compares two separate answers, so it relies on the status body keeping its length from one
  // request to the next.
  EXPECT_EQ(head.Header("content-length"), std::to_string(get.Body.size()));
  EXPECT_THAT(head.Body, IsEmpty());
  // The connection stays usable after a body-less answer.
  EXPECT_EQ(Client().Get("/api/radios").Body, "[]\n");
  // Had a body followed the HEAD answer, its bytes would have been taken for the start of the next
  // reply on this connection.
  EXPECT_EQ(Client().Connects(), 1);
}

TEST_F(RoutingTest, EveryOtherPathIsTheDashboardFileTree) {
  const HttpReply page = Client().Get("/?tab=radar");
  EXPECT_EQ(page.Status, 200U);
  EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.Header("cache-control"), "no-cache");
  EXPECT_EQ(page.Body, webui::EmbeddedPage());
  EXPECT_THAT(page.Body, HasSubstr("<title>Marram"));

  const HttpReply index = Client().Get("/index.html");
  EXPECT_EQ(index.Status, 301U);
  EXPECT_EQ(index.Header("location"), "./");
  EXPECT_EQ(index.Header("cache-control"), "no-store");

  // "/api" and "/wsx" only resemble the API and stream paths. They belong to the dashboard tree,
  // which shows in the plain-text 404 where an unknown path under "/api/" gets JSON.
  for (const std::string target : {"/x?y=1", "/api", "/wsx", "/static/index.html"}) {
    SCOPED_TRACE(target);
    const HttpReply missing = Client().Get(target);
    EXPECT_EQ(missing.Status, 404U);
    EXPECT_EQ(missing.Header("cache-control"), "no-store");
    EXPECT_EQ(missing.Body, "404 page not found\n");
  }
}

// The request carries no upgrade headers, so the stream endpoint has to name the protocol it wants
// instead of answering 404 or 400.
TEST_F(RoutingTest, PushStreamsAnswerPlainRequestsWithUpgradeRequired) {
  const HttpReply reply = Client().Get("/ws");
  EXPECT_EQ(reply.Status, 426U);
  EXPECT_EQ(reply.Header("upgrade"), "websocket");
}

using BodyTest = ApiTest;

TEST_F(BodyTest, ChunkedAndContinueBodiesAreRead) {
  const std::string fields = "Host: 127.0.0.1:" + std::to_string(Port()) + "\r\nContent-Type: application/json\r\n";
  // The chunks of 7, 7 and 1 bytes join to the 15-byte {"ssid":"Home"}, split inside the object so
  // that no single chunk is valid JSON.
  const HttpReply chunked =
      Client().Raw("POST /api/allowlist HTTP/1.1\r\n" + fields +
                   "Transfer-Encoding: chunked\r\n\r\n7\r\n{\"ssid\"\r\n7\r\n:\"Home\"\r\n1\r\n}\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.Status, 200U);
  EXPECT_THAT(chunked.Body, HasSubstr(R"("ssid":"Home")"));

  // The body is sent along without waiting for the "100 Continue"; the client skips that interim
  // answer if it comes and returns the final one.
  const HttpReply continued = Client().Raw("POST /api/allowlist HTTP/1.1\r\n" + fields +
                                           "Expect: 100-continue\r\nContent-Length: 15\r\n\r\n{\"ssid\":\"Work\"}");
  EXPECT_EQ(continued.Status, 200U);
  EXPECT_THAT(continued.Body, HasSubstr(R"("ssid":"Work")"));
}

TEST_F(BodyTest, UnreadBodyIsDroppedAndTheConnectionKept) {
  // GET routes never read a body; the next request must still parse.
  EXPECT_EQ(Client().Do("GET", "/api/radios", "ignored body").Body, "[]\n");
  EXPECT_EQ(Client().Get("/api/radios").Body, "[]\n");
  // The two bodies would also match if the server had closed the connection in between, since the
  // client reconnects by itself. Only the count tells the difference.
  EXPECT_EQ(Client().Connects(), 1);
}

TEST_F(BodyTest, MalformedRequestIsAnswered400AndClosed) {
  const HttpReply reply = Client().Raw("GARBAGE\r\n\r\n");
  EXPECT_EQ(reply.Status, 400U);
  EXPECT_EQ(reply.Header("connection"), "close");
}

using GuardTest = ApiTest;

TEST_F(GuardTest, CrossOriginChangesAreRefused) {
  // Stored first so that the refused reset and delete have something to destroy; the check after
  // the loop finds it still there.
  ASSERT_EQ(Client().Post("/api/allowlist", R"({"ssid":"Home"})").Status, 200U);
  const std::string self = "http://127.0.0.1:" + std::to_string(Port());
  const struct {
    std::string method;
    std::string target;
    std::string origin;
    unsigned status;
  } cases[] = {
      {"POST", "/api/factory-reset", "http://evil.example", 403},
      {"POST", "/api/factory-reset", "null", 403},
      {"POST", "/api/factory-reset", "http://127.0.0.1:1", 403},
      {"DELETE", "/api/allowlist/1", "https://evil.example", 403},
      {"POST", "/api/ota", "http://evil.example", 403},
      // Reads are harmless: a cross-site page cannot see the answer.
      {"GET", "/api/allowlist", "http://evil.example", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " from " + c.origin);
    const HttpReply reply = Client().Do(c.method, c.target, {}, {{"Origin", c.origin}});
    EXPECT_EQ(reply.Status, c.status);
    if (c.status == 403) {
      EXPECT_EQ(reply.Body, jsonError("cross-origin request refused"));
    }
  }
  EXPECT_THAT(Client().Get("/api/allowlist").Body, HasSubstr("Home"));
  // Has to be checked before the permitted reset below, while each change so far has been a
  // refused one.
  EXPECT_TRUE(sender_.Sent().empty());
  // The dashboard's own origin may change things.
  EXPECT_EQ(Client().Do("POST", "/api/factory-reset", {}, {{"Origin", self}}).Status, 200U);
  // The reset works from the dashboard's origin, so the 403s above were due to the origin and not
  // to a route that does nothing.
  EXPECT_EQ(Client().Get("/api/allowlist").Body, "[]\n");
}

TEST_F(GuardTest, OnLoopbackOnlyLocalHostNamesAreServed) {
  const std::string port = std::to_string(Port());
  // Names match without regard to case, and the port must be present and be the server's own.
  // "localhost.evil.example" catches a check that compares only the start of the name.
  const struct {
    std::string host;
    unsigned status;
  } cases[] = {
      {"localhost:" + port, 200},    {"LocalHost:" + port, 200},
      {"127.0.0.1:" + port, 200},    {"[::1]:" + port, 200},
      {"evil.example:" + port, 403}, {"127.0.0.1", 403},
      {"127.0.0.1:1", 403},          {"localhost.evil.example:" + port, 403},
  };
  for (const auto& c : cases) {
    for (const std::string target : {"/api/status", "/"}) {
      SCOPED_TRACE(c.host + " " + target);
      const HttpReply reply = Client().Do("GET", target, {}, {{"Host", c.host}});
      EXPECT_EQ(reply.Status, c.status);
      // The refusal follows the kind of path: plain text for the dashboard.
      if (c.status == 403 && target == "/") {
        EXPECT_EQ(reply.Header("content-type"), "text/plain; charset=utf-8");
      }
    }
  }
}

TEST_F(GuardTest, CrossOriginWebSocketHandshakeIsRefused) {
  for (const std::string path : {"/ws", "/ws/raw"}) {
    SCOPED_TRACE(path);
    const auto refused = WsClient::Connect(Port(), path, {.Origin = "http://evil.example"});
    EXPECT_EQ(refused.Client, nullptr);
    EXPECT_EQ(refused.RefusedStatus, 403U);
    // The same handshake with the server's own origin goes through, which pins the refusal on the
    // origin alone.
    const auto accepted = WsClient::Connect(Port(), path, {.Origin = "http://127.0.0.1:" + std::to_string(Port())});
    EXPECT_NE(accepted.Client, nullptr) << accepted.Error;
  }
}

// The stream endpoints refuse cross-origin handshakes themselves, also
// without the guard in front.
TEST_F(GuardTest, StreamRefusesCrossOriginWithoutTheGuard) {
  // Port 0 lets the system pick a free port, so this second listener can run beside the fixture's
  // own.
  auto bare = HttpServer::Listen("127.0.0.1", 0);
  ASSERT_TRUE(bare);
  (*bare)->Serve(*server_);
  const auto refused = WsClient::Connect((*bare)->Port(), "/ws", {.Origin = "http://evil.example"});
  EXPECT_EQ(refused.RefusedStatus, 403U);
  // A handshake without an Origin header is accepted, as clients other than browsers usually send
  // none.
  EXPECT_NE(WsClient::Connect((*bare)->Port(), "/ws").Client, nullptr);
}

// A handler that holds each request until told to answer, or until the
// connection's stop token says the server is going away.
class GateHandler final : public Handler {
 public:
  // Raising entered_ tells the test that a request is in progress. A false Wait means that the
  // stop token fired first; the handler then returns without answering, and the client sees a
  // reply with status 0.
  void Serve(Exchange& exchange) override {
    entered_.Raise();
    if (!release_.Wait(exchange.StopToken())) {
      stopped_.Raise();
      return;
    }
    // Used here just to send a short body with status 200; the tests look only at the status.
    writeError(exchange, HttpStatus::ok, "released");
  }

  OneShot entered_;
  OneShot release_;
  OneShot stopped_;
};

class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto listening = HttpServer::Listen("127.0.0.1", 0);
    ASSERT_TRUE(listening) << listening.error().Message();
    http_ = std::move(*listening);
    http_->Serve(gate_);
  }

  GateHandler gate_;
  // Declared after gate_ and so destroyed before it, which keeps the handler alive for as long as
  // the server may call it.
  std::unique_ptr<HttpServer> http_;
};

TEST_F(ShutdownTest, RequestInProgressFinishesAndTheConnectionCloses) {
  HttpClient client(http_->Port());
  // Get() blocks until the gate opens, so it needs a thread of its own.
  auto reply = std::async(std::launch::async, [&] { return client.Get("/"); });
  // Without this wait the shutdown could begin before the request arrived, and there would be
  // nothing in progress to finish.
  ASSERT_TRUE(gate_.entered_.WaitFor(marram::testing::kDefaultDeadline));
  auto shutdown = std::async(std::launch::async, [&] { return http_->Shutdown(std::chrono::seconds(20)); });
  gate_.release_.Raise();
  EXPECT_EQ(reply.get().Status, 200U);
  EXPECT_TRUE(shutdown.get());
  // The request ended well within the 20 seconds, so the stop token must not have been used to cut
  // it short.
  EXPECT_FALSE(gate_.stopped_.Raised());
  // Neither that connection nor a new one is served any more.
  EXPECT_THAT(client.Get("/").Error, ::testing::Not(IsEmpty()));
}

TEST_F(ShutdownTest, RequestStillRunningAtTheDeadlineIsStopped) {
  HttpClient client(http_->Port());
  auto reply = std::async(std::launch::async, [&] { return client.Get("/"); });
  ASSERT_TRUE(gate_.entered_.WaitFor(marram::testing::kDefaultDeadline));
  // The gate is never released, so the 10 ms must run out and Shutdown reports that not everything
  // finished in time.
  EXPECT_FALSE(http_->Shutdown(std::chrono::milliseconds(10)));
  // Checked without waiting: Shutdown may return only after the stopped handler has reacted.
  EXPECT_TRUE(gate_.stopped_.Raised());
  EXPECT_EQ(reply.get().Status, 0U);
}

TEST_F(ShutdownTest, IdleConnectionsCloseAtOnce) {
  // Opened in advance, so the request below passes straight through the handler and leaves an idle
  // connection.
  gate_.release_.Raise();
  HttpClient client(http_->Port());
  ASSERT_EQ(client.Get("/").Status, 200U);
  // The kept-alive connection does not hold the shutdown up.
  EXPECT_TRUE(http_->Shutdown(std::chrono::seconds(20)));
}

TEST_F(ApiTest, ShutdownEndsWebSocketsAtOnce) {
  auto ws = WsClient::Connect(Port(), "/ws");
  ASSERT_NE(ws.Client, nullptr) << ws.Error;
  // The handshake can complete before the hub has the subscriber, so wait for it; otherwise the
  // zero at the end might mean that it never joined.
  ASSERT_TRUE(marram::testing::WaitUntil([&] { return hub_.Subscribers() == 1; }));
  EXPECT_TRUE(http_->Shutdown(std::chrono::seconds(20)));
  EXPECT_EQ(ws.Client->Read(), std::nullopt);
  // Read once with no polling, so the stream must have left the hub by the time Shutdown returns.
  EXPECT_EQ(hub_.Subscribers(), 0U);
}

}  // namespace
}  // namespace marram::api::testing
