#pragma once

// The dashboard: the page compiled into the program, served as a read-only
// file tree holding index.html, as the local HTTP server's handler of every
// path outside the API.

#include <string_view>

#include "api/exchange.h"

namespace marram::webui {

// The page (static/index.html) as it was at build time.
std::string_view EmbeddedPage();

// Answers every request, whatever its method, with "Cache-Control:
// no-store": "/" with the page, "/index.html" with a redirect to "./",
// every other path 404. Thread-safe.
class Handler final : public api::Handler {
 public:
  void Serve(api::Exchange& exchange) override;
};

}  // namespace marram::webui
