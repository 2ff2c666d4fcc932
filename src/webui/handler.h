#pragma once

// The dashboard: the page compiled into the program, served as a read-only
// file tree holding index.html, as the local HTTP server's handler of every
// path outside the API.

#include <memory>
#include <string>
#include <string_view>

#include "api/exchange.h"

namespace marram::webui {

// The page (static/index.html) as it was at build time.
std::string_view EmbeddedPage();

// Answers every request, whatever its method: "/" with the page,
// "/index.html" with a redirect to "./", every other path 404. The page
// carries a strong ETag (a hash of its bytes) and "Cache-Control: no-cache",
// so a browser revalidates it and gets 304 while it has not changed; it
// goes gzip-compressed to clients that accept that. The other answers are
// "Cache-Control: no-store". Thread-safe.
class Handler final : public api::Handler {
 public:
  // Hashes and compresses the page, once.
  Handler();

  void Serve(api::Exchange& exchange) override;

 private:
  void servePage(api::Exchange& exchange) const;

  // The page as sent and compressed (null when compressing failed), each
  // form with its own entity tag.
  std::shared_ptr<const std::string> page_;
  std::shared_ptr<const std::string> gzipped_;
  std::string etag_;
  std::string gzipEtag_;
};

}  // namespace marram::webui
