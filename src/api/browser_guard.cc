/*
 * Screens requests before the wrapped handler sees them. Serve first checks the Host on a loopback
 * server, then the origin of guarded requests, then has state changes admitted, and only then
 * passes the exchange on. A refusal answers the exchange and returns, so the later steps never run
 * for it. The checks read the header and the settings fixed at construction, so calls share no
 * mutable state.
 */
#include "api/browser_guard.h"

#include <array>
#include <string>
#include <string_view>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>

#include "api/request_admission.h"
#include "api/respond.h"
#include "api/target.h"

namespace marram::api {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kForeignOrigin = "cross-origin request refused";
constexpr std::string_view kForeignHost = "this server only answers requests addressed to localhost";
constexpr std::string_view kApiPrefix = "/api/";

// The host and port of an origin such as "http://localhost:8080"; empty for
// "null" and anything else without a scheme.
std::string_view originAuthority(std::string_view origin) {
  const std::size_t scheme = origin.find("://");
  if (scheme == std::string_view::npos) {
    return {};
  }
  const std::string_view rest = origin.substr(scheme + 3);
  return rest.substr(0, rest.find('/'));
}

void refuse(Exchange& exchange, std::string_view path, std::string_view message) {
  if (path.starts_with(kApiPrefix)) {
    writeError(exchange, HttpStatus::forbidden, message);
    return;
  }
  exchange.Respond(textResponse(HttpStatus::forbidden, message));
}

}  // namespace

bool CrossSite(const RequestHeader& header) {
  return boost::beast::iequals(header["Sec-Fetch-Site"], "cross-site");
}

bool SameOrigin(const RequestHeader& header) {
  const auto origin = header.find(http::field::origin);
  if (origin == header.end()) {
    return true;
  }
  const std::string_view authority = originAuthority(origin->value());
  // The empty check matters when Host is missing: an Origin of "null" gives an empty authority,
  // which would otherwise compare equal to the empty Host.
  return !authority.empty() && boost::beast::iequals(authority, header[http::field::host]);
}

BrowserGuard::BrowserGuard(Handler& next, bool loopback, std::uint16_t port)
    : next_(next), loopback_(loopback), port_(port) {}

bool BrowserGuard::localHost(const RequestHeader& header) const {
  const std::string_view host = header[http::field::host];
  const std::string port = std::to_string(port_);
  static constexpr std::array<std::string_view, 3> kNames = {"localhost", "127.0.0.1", "[::1]"};
  for (const std::string_view name : kNames) {
    // substr clamps to the length of the host, so a shorter or empty one just fails to match.
    if (!boost::beast::iequals(host.substr(0, name.size()), name)) {
      continue;
    }
    const std::string_view rest = host.substr(name.size());
    // The prefix match alone is not enough: "localhost.example:8080" leaves ".example:8080" and
    // fails here, while "localhost:8080" leaves ":8080" and passes on port 8080. The port is
    // compared as text, so ":08080" does not match.
    if ((rest.starts_with(':') && rest.substr(1) == port) || (rest.empty() && port_ == 80)) {
      return true;
    }
  }
  return false;
}

void BrowserGuard::Serve(Exchange& exchange) {
  const RequestHeader& header = exchange.Header();
  const std::string_view path = SplitTarget(header.target()).Path;
  if (loopback_ && !localHost(header)) {
    refuse(exchange, path, kForeignHost);
    return;
  }
  const bool stateChange = IsStateChange(header);
  const bool guarded = stateChange || path == "/ws" || path == "/ws/raw";
  if (guarded && (!SameOrigin(header) || CrossSite(header))) {
    refuse(exchange, path, kForeignOrigin);
    return;
  }
  // Comes after the origin check, so a cross-origin request is refused before its body matters.
  if (stateChange && !AdmitStateChange(exchange)) {
    return;
  }
  next_.Serve(exchange);
}

}  // namespace marram::api
