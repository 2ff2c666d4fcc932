#pragma once

// Protection of the local, unauthenticated API from web pages that a browser
// on the same machine happens to show:
// - cross-site requests: a page of another origin may make the browser send
//   POST and DELETE requests (purge, factory reset, firmware upload) or open
//   the push streams; such requests carry an "Origin" naming that page.
// - DNS rebinding: a page may make its own host name resolve to 127.0.0.1;
//   its requests then reach this server with that name in "Host".

#include <cstdint>

#include "api/exchange.h"

namespace marram::api {

// True when the request carries no "Origin" (clients other than browsers
// send none) or its Origin's host and port equal the request's "Host",
// ignoring case.
bool SameOrigin(const RequestHeader& header);

// True when a browser says the request comes from another site
// ("Sec-Fetch-Site: cross-site").
bool CrossSite(const RequestHeader& header);

// Wraps a handler (usually the whole router) and answers 403 instead of
// passing the request on when
// - it changes state under "/api/" (any method but GET and HEAD) or opens
//   "/ws" or "/ws/raw", and is not SameOrigin or is CrossSite;
// - the server listens on a loopback address only (`loopback`) and "Host" is
//   not localhost, 127.0.0.1 or [::1] with the server's `port` (or without a
//   port when that is 80).
// A state-changing request passes on only once admitted with its body
// (AdmitStateChange: 413 and 415 otherwise). Refusals under "/api/" are JSON
// errors, others plain text. Thread-safe.
class BrowserGuard final : public Handler {
 public:
  // `next` is not owned and must outlive the guard.
  BrowserGuard(Handler& next, bool loopback, std::uint16_t port);

  void Serve(Exchange& exchange) override;

 private:
  bool localHost(const RequestHeader& header) const;

  Handler& next_;
  const bool loopback_;
  const std::uint16_t port_;
};

}  // namespace marram::api
