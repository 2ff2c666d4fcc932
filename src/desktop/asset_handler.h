#pragma once

// The window's own content: a page that sends the web view on to the local
// HTTP server, so that the dashboard runs on the same origin as the API.

#include <cstdint>

#include "api/exchange.h"

namespace marram::desktop {

// Answers every request, whatever its method, with 200 and a page that
// replaces its location with http://localhost:<port> followed by the
// request's target (path and query). Thread-safe.
class AssetHandler final : public api::Handler {
 public:
  explicit AssetHandler(std::int64_t httpPort) : httpPort_(httpPort) {}
  void Serve(api::Exchange& exchange) override;

 private:
  std::int64_t httpPort_;
};

}  // namespace marram::desktop
