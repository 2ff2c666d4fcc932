#pragma once

// A real HTTP server on an ephemeral loopback port, with limits of the
// test's choosing, serving every request with one function.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "api/exchange.h"
#include "api/http_server.h"
#include "api/limits.h"

namespace marram::api::testing {

class TestServer final : public Handler {
 public:
  using Answer = std::function<void(Exchange&)>;

  explicit TestServer(Answer answer, const Limits& limits = {}) : answer_(std::move(answer)) {
    auto listening = HttpServer::Listen("127.0.0.1", 0, limits);
    EXPECT_TRUE(listening) << listening.error().Message();
    if (listening) {
      http_ = std::move(*listening);
      http_->Serve(*this);
    }
  }
  ~TestServer() override {
    if (http_ != nullptr) {
      http_->Shutdown(std::chrono::seconds(5));
    }
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  HttpServer& Http() { return *http_; }
  std::uint16_t Port() const { return http_->Port(); }
  // How many requests reached the function.
  int Requests() const { return requests_.load(); }

  void Serve(Exchange& exchange) override {
    ++requests_;
    answer_(exchange);
  }

 private:
  const Answer answer_;
  std::atomic<int> requests_ = 0;
  std::unique_ptr<HttpServer> http_;
};

}  // namespace marram::api::testing
