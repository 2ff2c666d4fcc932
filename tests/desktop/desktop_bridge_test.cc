/*
 * Sends real HTTP requests through the browser guard and the desktop bridge and checks who answers
 * them. A call on the bridge path needs the right token and an attached window; the bridge then
 * hands the request body to CallBound, which runs the named method on App and supplies the answer.
 * Other paths fall through to the engine stub. Attaching and detaching happen while the server is
 * running, so the same request can change its outcome within one test.
 */
#include "desktop/desktop_bridge.h"

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/browser_guard.h"
#include "api/http_server.h"
#include "api/respond.h"
#include "desktop/bound_calls.h"
#include "fakes.h"
#include "http_client.h"

namespace marram::desktop {
namespace {

using api::testing::HttpClient;
using api::testing::HttpReply;

// What the server serves behind the bridge.
class EngineStub final : public api::Handler {
 public:
  void Serve(api::Exchange& exchange) override {
    // The fixed body identifies the engine as the one that answered.
    api::respondJSON(exchange, api::HttpStatus::ok, R"({"from":"engine"})");
  }
};

// The bridge as the program serves it: behind the browser guard, on a
// loopback port, in front of the engine.
class DesktopBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port. The guard needs the real number, so listening has
    // to come before the guard is built.
    auto server = api::HttpServer::Listen("127.0.0.1", 0);
    ASSERT_TRUE(server) << server.error().Message();
    server_ = std::move(*server);
    guard_ = std::make_unique<api::BrowserGuard>(bridge_.InFrontOf(engine_), true, server_->Port());
    server_->Serve(*guard_);
    // No engine, but demo mode on: GetDemoMode therefore answers true and RevealCaptureInWireshark
    // fails with "capture engine not running".
    app_.SetEngine(nullptr, true);
  }
  // Members are destroyed in reverse order, guard_ before server_, so the server must stop here or
  // it could still be using a guard that is gone.
  void TearDown() override { server_->Shutdown(std::chrono::seconds(5)); }

  // Attaches the bridge to the app, as a window does.
  void attach() {
    bridge_.Attach([this](const std::string& message) { return CallBound(app_, message); });
  }

  // An empty token or origin leaves its header out altogether instead of sending it empty.
  HttpReply call(std::string_view method, std::string_view body, std::string_view token,
                 const std::string& origin = "") {
    api::testing::HeaderList headers = {{"Content-Type", "application/json"}};
    if (!token.empty()) {
      headers.emplace_back(std::string(kBridgeTokenHeader), std::string(token));
    }
    if (!origin.empty()) {
      headers.emplace_back("Origin", origin);
    }
    return HttpClient(server_->Port()).Do(method, kBridgePath, body, headers);
  }

  testing::FakeAutostart autostart_;
  testing::FakeLauncher launcher_;
  // App is given both fakes at construction, so they are declared before it and outlive it. The
  // bridge, whose handler refers to app_, comes later and is destroyed earlier.
  App app_{AppServices{.LaunchAtLogin = autostart_, .Processes = launcher_}};
  EngineStub engine_;
  DesktopBridge bridge_{NewBridgeToken()};
  std::unique_ptr<api::HttpServer> server_;
  std::unique_ptr<api::BrowserGuard> guard_;
};

TEST(BridgeTokenTest, TokensAre128RandomBitsInHex) {
  const std::string first = NewBridgeToken();
  // MatchesRegex must match the whole string, so this also fixes the length: 32 hex digits of 4
  // bits are 128 bits.
  EXPECT_THAT(first, ::testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_NE(first, NewBridgeToken());
}

TEST_F(DesktopBridgeTest, OnlyTheTokenHolderReachesTheAttachedApp) {
  const std::string token = bridge_.Token();
  std::string wrong = token;
  // Swaps the first digit for a different valid one, so the wrong token has the right length and
  // alphabet.
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  constexpr std::string_view kGetDemo = R"({"method":"GetDemoMode","args":[]})";

  struct Case {
    std::string_view method;
    std::string_view body;
    std::string token;
    std::string origin;
    unsigned status;
    std::string answer;
  };
  // The token is checked before the attachment: without it the answer is 403 even though no window
  // is attached.
  const Case beforeAttach[] = {
      {"POST", kGetDemo, token, "", 503, R"({"error":"the desktop window is not running"})"},
      {"POST", kGetDemo, "", "", 403, R"({"error":"desktop token missing or wrong"})"},
  };
  for (const Case& c : beforeAttach) {
    const HttpReply reply = call(c.method, c.body, c.token, c.origin);
    EXPECT_EQ(reply.Status, c.status) << c.token;
    EXPECT_EQ(reply.Body, c.answer + "\n") << c.token;
  }

  attach();
  const std::string sameOrigin = "http://127.0.0.1:" + std::to_string(server_->Port());
  // Tokens one character short or long are refused like a wrong one. A method without a result
  // answers null, and a failure inside the call comes back as 500 with its message.
  const Case attached[] = {
      {"POST", kGetDemo, token, "", 200, R"({"result":true})"},
      {"POST", kGetDemo, token, sameOrigin, 200, R"({"result":true})"},
      {"POST", R"({"method":"SetLaunchAtLogin","args":[true]})", token, "", 200, R"({"result":null})"},
      {"POST", R"({"method":"RevealCaptureInWireshark","args":[]})", token, "", 500,
       R"({"error":"capture engine not running"})"},
      {"POST", "not json", token, "", 500, R"({"error":"malformed call"})"},
      {"POST", kGetDemo, wrong, "", 403, R"({"error":"desktop token missing or wrong"})"},
      {"POST", kGetDemo, token.substr(1), "", 403, R"({"error":"desktop token missing or wrong"})"},
      {"POST", kGetDemo, token + "0", "", 403, R"({"error":"desktop token missing or wrong"})"},
      {"GET", "", token, "", 405, R"({"error":"method not allowed"})"},
  };
  for (const Case& c : attached) {
    const HttpReply reply = call(c.method, c.body, c.token, c.origin);
    EXPECT_EQ(reply.Status, c.status) << c.method << " " << c.body << " " << c.token;
    EXPECT_EQ(reply.Body, c.answer + "\n") << c.method << " " << c.body << " " << c.token;
  }
  // Depends on the SetLaunchAtLogin row above, whose effect on the fake shows more than the reply
  // alone.
  EXPECT_EQ(autostart_.registered, launcher_.executable) << "the call reached the app";

  // Another site's page cannot make the call even with the token.
  EXPECT_EQ(call("POST", kGetDemo, token, "http://evil.example").Status, 403U);

  // Detaching restores the 503 from before the attachment, although the server and the token are
  // unchanged.
  bridge_.Detach();
  EXPECT_EQ(call("POST", kGetDemo, token).Status, 503U);
}

TEST_F(DesktopBridgeTest, OtherPathsGoToTheEngine) {
  const HttpReply status = HttpClient(server_->Port()).Get("/api/status");
  EXPECT_EQ(status.Status, 200U);
  EXPECT_EQ(status.Body, "{\"from\":\"engine\"}\n");
  // A bridge that claimed this similar path would refuse the request, which is a GET without a
  // token, so the engine's body shows it was passed on.
  EXPECT_EQ(HttpClient(server_->Port()).Get("/api/desktopx").Body, "{\"from\":\"engine\"}\n");
}

}  // namespace
}  // namespace marram::desktop
