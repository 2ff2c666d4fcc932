#include "cmd/marram-desktop/entry.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>

#include "api/browser_guard.h"
#include "api/http_server.h"
#include "common/log.h"

namespace marram::cmd {

namespace {

constexpr auto kShutdownGrace = std::chrono::seconds(5);

// The HTTP server and the guard it serves in front of the engine's router.
// The server is declared last so that it stops first.
struct HttpService {
  std::unique_ptr<api::BrowserGuard> Guard;
  std::unique_ptr<api::HttpServer> Server;
};

// The dashboard's address as a browser on this machine reaches it.
std::string dashboardURL(const std::string& address, std::uint16_t port) {
  boost::system::error_code ec;
  const auto ip = boost::asio::ip::make_address(address, ec);
  if (ec || ip.is_loopback() || ip.is_unspecified()) {
    return fmt::format("http://localhost:{}/", port);
  }
  if (ip.is_v6()) {
    return fmt::format("http://[{}]:{}/", address, port);
  }
  return fmt::format("http://{}:{}/", address, port);
}

// Listens and serves `routes`; nothing, with the failure logged, when the
// server cannot listen: the process carries on without HTTP.
std::optional<HttpService> serveHTTP(const Config& config, api::Handler& routes) {
  if (config.HTTPPort < 0 || config.HTTPPort > 65535) {
    log::Printf("http server error: listen tcp {}:{}: invalid port", config.HTTPAddr, config.HTTPPort);
    return std::nullopt;
  }
  auto listening = api::HttpServer::Listen(config.HTTPAddr, static_cast<std::uint16_t>(config.HTTPPort));
  if (!listening) {
    log::Printf("http server error: {}", listening.error());
    return std::nullopt;
  }
  HttpService service;
  service.Server = std::move(*listening);
  service.Guard = std::make_unique<api::BrowserGuard>(routes, service.Server->Loopback(), service.Server->Port());
  service.Server->Serve(*service.Guard);
  return service;
}

}  // namespace

int RunProcess(const Config& config, Frontend& frontend) {
  // The root stop signal is never raised: the engine stops through Close.
  const std::stop_source root;
  hostrun::Options options = config.Engine;
  options.OnIncident = frontend.IncidentSink();
  auto host = hostrun::Start(root.get_token(), config.DBPath, options);
  bool needsConfirm = false;
  std::string hardwareErr;
  if (!host && !options.Demo) {
    log::Printf("real-hardware start failed ({}) — starting in demo mode pending user confirmation", host.error());
    needsConfirm = true;
    hardwareErr = host.error().Message();
    options.Demo = true;
    host = hostrun::Start(root.get_token(), config.DBPath, options);
  }
  if (!host) {
    log::Printf("start capture engine: {}", host.error());
    return 1;
  }
  hostrun::Host& engine = **host;

  std::optional<HttpService> http = serveHTTP(config, frontend.Routes(engine.Handler()));
  Session session{.Host = engine,
                  .IsDemo = options.Demo,
                  .NeedsHardwareConfirm = needsConfirm,
                  .HardwareErr = hardwareErr,
                  .HTTPPort = 0};
  if (http) {
    session.HTTPPort = http->Server->Port();
    log::Printf("dashboard: {}", dashboardURL(config.HTTPAddr, session.HTTPPort));
  }

  frontend.Run(session);

  if (http) {
    http->Server->Shutdown(kShutdownGrace);
  }
  engine.Close();
  return 0;
}

}  // namespace marram::cmd
