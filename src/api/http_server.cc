#include "api/http_server.h"

#include <algorithm>
#include <string>
#include <utility>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>

#include "common/log.h"
#include "common/text_format.h"

namespace marram::api {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Pause before accepting again after a failure such as running out of file
// descriptors, so that a persistent failure does not spin.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

}  // namespace

HttpServer::HttpServer(PassKey) : acceptor_(context_), retry_(context_) {}

Result<std::unique_ptr<HttpServer>> HttpServer::Listen(std::string_view address, std::uint16_t port) {
  boost::system::error_code ec;
  const net::ip::address ip = net::ip::make_address(std::string(address), ec);
  if (ec) {
    return Fail(Errorf("listen: invalid address {}", Quote(address)));
  }
  const tcp::endpoint endpoint(ip, port);
  const auto failed = [&](std::string_view step) {
    return Fail(Errorf("listen tcp {}:{}: {}: {}", address, port, step, ec.message()));
  };
  auto server = std::make_unique<HttpServer>(PassKey{});
  tcp::acceptor& acceptor = server->acceptor_;
  if (acceptor.open(endpoint.protocol(), ec); ec) {
    return failed("socket");
  }
  if (acceptor.set_option(net::socket_base::reuse_address(true), ec); ec) {
    return failed("setsockopt");
  }
  if (acceptor.bind(endpoint, ec); ec) {
    return failed("bind");
  }
  if (acceptor.listen(net::socket_base::max_listen_connections, ec); ec) {
    return failed("listen");
  }
  server->port_ = acceptor.local_endpoint().port();
  server->loopback_ = ip.is_loopback();
  return server;
}

HttpServer::~HttpServer() {
  Shutdown(std::chrono::milliseconds(0));
}

void HttpServer::Serve(Handler& handler) {
  handler_ = &handler;
  accept();
  acceptorThread_ = std::jthread([this] { context_.run(); });
}

void HttpServer::accept() {
  auto connection = std::make_unique<HttpConnection>();
  tcp::socket& socket = connection->Socket();
  acceptor_.async_accept(socket, [this, connection = std::move(connection)](boost::system::error_code ec) mutable {
    if (ec == net::error::operation_aborted || shutDown_) {
      return;
    }
    if (ec) {
      log::Printf("http server: accept: {}", ec.message());
      retry_.expires_after(kAcceptRetryDelay);
      retry_.async_wait([this](boost::system::error_code waitError) {
        if (!waitError) {
          accept();
        }
      });
      return;
    }
    reapDone();
    connection->Start(*handler_);
    connections_.push_back(std::move(connection));
    accept();
  });
}

void HttpServer::reapDone() {
  std::erase_if(connections_, [](const std::unique_ptr<HttpConnection>& c) {
    if (!c->Done()) {
      return false;
    }
    c->Join();
    return true;
  });
}

bool HttpServer::Shutdown(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  if (shutDown_.exchange(true)) {
    return true;
  }
  if (acceptorThread_.joinable()) {
    net::post(context_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      retry_.cancel();
    });
    acceptorThread_.join();
  } else {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }
  for (const auto& c : connections_) {
    c->BeginShutdown();
  }
  bool inTime = true;
  for (const auto& c : connections_) {
    inTime = c->WaitDone(deadline) && inTime;
  }
  for (const auto& c : connections_) {
    c->ForceClose();
    c->Join();
  }
  connections_.clear();
  return inTime;
}

}  // namespace marram::api
