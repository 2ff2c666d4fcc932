// What a state-changing request must satisfy before its handler runs: a
// body of the endpoint's type and within its cap, and no cross-site origin.
// A refused request changes nothing, and its client reads the refusal.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/ota.h"
#include "api/request_body.h"
#include "api_fixture.h"
#include "ws_client.h"

namespace marram::api::testing {
namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kImage = "application/octet-stream";

std::string jsonError(std::string_view message) {
  return R"({"error":")" + std::string(message) + "\"}\n";
}

class AdmissionTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    ASSERT_TRUE(db_->UpsertAP({.BSSID = "00:11:22:33:44:02", .TS = 1}));
    ASSERT_TRUE(db_->Commit());
  }

  // Nothing was stored, purged, reset or flashed.
  void expectNothingChanged() {
    EXPECT_NE(Client().Get("/api/aps").Body, "[]\n");
    EXPECT_EQ(Client().Get("/api/allowlist").Body, "[]\n");
    EXPECT_FALSE(firmware_->InProgress());
    EXPECT_TRUE(sender_.Sent().empty());
  }

  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(Port()) + "\r\n"; }
};

TEST_F(AdmissionTest, BodyOverItsCapIs413OnEveryRouteAndTheClientReadsIt) {
  const struct {
    std::string target;
    std::string_view type;
    std::size_t size;
  } cases[] = {
      {"/api/allowlist", kJson, kMaxJsonBody + 1},
      // Ignores its body, yet must not purge for a refused request.
      {"/api/purge", kJson, 10 << 20},
      {"/api/ota", kImage, kMaxFirmwareImage + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The whole body is written before the answer is read, as most clients
    // do: the server reads and drops it rather than resetting the
    // connection under the client.
    const HttpReply reply =
        Client().Do("POST", c.target, std::string(c.size, '{'), {{"Content-Type", std::string(c.type)}});
    EXPECT_EQ(reply.Status, 413U) << reply.Error;
    EXPECT_EQ(reply.Body, jsonError("request body too large"));
    EXPECT_EQ(reply.Header("connection"), "close");
  }
  // A chunked body is cut off where it passes the cap.
  std::string chunked =
      "POST /api/purge HTTP/1.1\r\n" + host() + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 17; ++i) {
    chunked += "10000\r\n" + std::string(std::size_t{64} * 1024, ' ') + "\r\n";
  }
  EXPECT_EQ(Client().Raw(chunked + "0\r\n\r\n").Status, 413U);
  // A client that waits for "100 Continue" is refused before it sends.
  EXPECT_EQ(Client()
                .Raw("POST /api/purge HTTP/1.1\r\n" + host() +
                     "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 104857600\r\n\r\n")
                .Status,
            413U);
  expectNothingChanged();
  // A JSON body just within the cap is read whole.
  const std::string fits = R"({"ssid":")" + std::string(kMaxJsonBody - 11, 'x') + "\"}";
  ASSERT_EQ(fits.size(), kMaxJsonBody);
  EXPECT_EQ(Client().Post("/api/allowlist", fits).Status, 200U);
}

// Endpoints reading JSON refuse a body over the cap themselves, also without
// the guard in front.
TEST_F(AdmissionTest, JsonDecodingAnswers413ForALongerBody) {
  auto bare = HttpServer::Listen("127.0.0.1", 0);
  ASSERT_TRUE(bare);
  (*bare)->Serve(*server_);
  HttpClient client((*bare)->Port());
  const HttpReply reply = client.Post("/api/allowlist", std::string(kMaxJsonBody + 1, ' '));
  EXPECT_EQ(reply.Status, 413U);
  EXPECT_EQ(reply.Body, jsonError("request body too large"));
}

TEST_F(AdmissionTest, BodiesOfAnyOtherTypeAre415) {
  const struct {
    std::string target;
    std::string type;  // none when empty
    std::string body;
  } cases[] = {
      {"/api/allowlist", "text/plain", R"({"ssid":"Home"})"},
      {"/api/allowlist", "application/x-www-form-urlencoded", "ssid=Home"},
      {"/api/allowlist", "multipart/form-data; boundary=x", "--x\r\n\r\nHome\r\n--x--\r\n"},
      {"/api/allowlist", "", R"({"ssid":"Home"})"},
      {"/api/purge", "text/plain", "x"},
      {"/api/factory-reset", "application/x-www-form-urlencoded", "confirm=1"},
      {"/api/ota", "multipart/form-data; boundary=x", "--x\r\n\r\nimage\r\n--x--\r\n"},
      {"/api/ota", std::string(kJson), "image"},
      {"/api/ota", "", "image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " as " + c.type);
    HeaderList headers;
    if (!c.type.empty()) {
      headers.emplace_back("Content-Type", c.type);
    }
    const HttpReply reply = Client().Do("POST", c.target, c.body, headers);
    EXPECT_EQ(reply.Status, 415U);
    const std::string_view wanted = c.target == "/api/ota" ? kImage : kJson;
    EXPECT_EQ(reply.Body, jsonError("request body must be sent as " + std::string(wanted)));
  }
  expectNothingChanged();
  // The type's parameters and case do not matter.
  for (const std::string type : {"application/json; charset=utf-8", "Application/JSON"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(Client().Do("POST", "/api/allowlist", R"({"ssid":"Home"})", {{"Content-Type", type}}).Status, 200U);
  }
}

TEST_F(AdmissionTest, CrossSiteRequestsAreRefused) {
  const HeaderList crossSite = {{"Sec-Fetch-Site", "cross-site"}};
  for (const std::string target : {"/api/purge", "/api/factory-reset"}) {
    SCOPED_TRACE(target);
    const HttpReply reply = Client().Do("POST", target, {}, crossSite);
    EXPECT_EQ(reply.Status, 403U);
    EXPECT_EQ(reply.Body, jsonError("cross-origin request refused"));
  }
  const auto refused = WsClient::Connect(Port(), "/ws", {.FetchSite = "cross-site"});
  EXPECT_EQ(refused.RefusedStatus, 403U);
  expectNothingChanged();
  // Reads stay open, and the dashboard's own requests pass.
  EXPECT_EQ(Client().Do("GET", "/api/status", {}, crossSite).Status, 200U);
  EXPECT_EQ(Client().Do("POST", "/api/purge", {}, {{"Sec-Fetch-Site", "same-origin"}}).Status, 200U);
  EXPECT_NE(WsClient::Connect(Port(), "/ws", {.FetchSite = "same-origin"}).Client, nullptr);
}

}  // namespace
}  // namespace marram::api::testing
