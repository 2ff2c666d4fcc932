/*
 * Serves one in-memory page from two prepared forms, plain and gzip. The constructor builds both
 * with their tags, and requests afterwards only read them, so no lock is taken. Serve routes on
 * the path alone; servePage picks a form first, then compares that form's tag with If-None-Match
 * to choose between a bare 304 and a 200 with the body.
 */
#include "webui/handler.h"

#include <cstdint>
#include <utility>

#include <fmt/format.h>
#include <boost/beast/http/field.hpp>

#include "api/gzip.h"
#include "api/header_values.h"
#include "api/respond.h"
#include "api/target.h"

namespace marram::webui {

namespace http = boost::beast::http;

namespace {

// 64-bit FNV-1a: stable across builds and runs, so that a browser's cached
// page stays valid over restarts of the same program.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char c : bytes) {
    // Where char is signed, a byte above 0x7f would sign-extend and flip the hash's upper bits
    // too; the cast prevents that.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3;
  }
  return hash;
}

// Whether an If-None-Match value ("*" or a list of entity tags, weak ones
// compared by their opaque part) names `etag`.
bool matches(std::string_view ifNoneMatch, std::string_view etag) {
  while (!ifNoneMatch.empty()) {
    const std::size_t comma = ifNoneMatch.find(',');
    std::string_view tag = api::TrimBlanks(ifNoneMatch.substr(0, comma));
    // Consumes the list entry by entry: W/"a", "b" yields W/"a" first, then "b". Without a comma
    // the rest becomes empty, which ends the loop.
    ifNoneMatch = comma == std::string_view::npos ? std::string_view{} : ifNoneMatch.substr(comma + 1);
    if (tag.starts_with("W/")) {
      tag.remove_prefix(2);
    }
    if (tag == "*" || tag == etag) {
      return true;
    }
  }
  return false;
}

api::Response redirectToRoot() {
  api::Response res{http::status::moved_permanently, 11};
  res.set(http::field::location, "./");
  return res;
}

}  // namespace

Handler::Handler() : page_(std::make_shared<const std::string>(EmbeddedPage())) {
  if (auto gzipped = api::Gzip(*page_)) {
    gzipped_ = std::make_shared<const std::string>(std::move(*gzipped));
  }
  const std::uint64_t hash = fnv1a(*page_);
  etag_ = fmt::format("\"{:016x}\"", hash);
  // Both tags hash the uncompressed page; the suffix keeps them distinct, because a strong tag
  // must stand for one exact sequence of bytes.
  gzipEtag_ = fmt::format("\"{:016x}-gzip\"", hash);
}

void Handler::Serve(api::Exchange& exchange) {
  const std::string_view path = api::SplitTarget(exchange.Header().target()).Path;
  if (path == "/") {
    servePage(exchange);
    return;
  }
  api::Response res =
      path == "/index.html" ? redirectToRoot() : api::textResponse(http::status::not_found, "404 page not found");
  res.set(http::field::cache_control, "no-store");
  exchange.Respond(std::move(res));
}

void Handler::servePage(api::Exchange& exchange) const {
  const api::RequestHeader& request = exchange.Header();
  const bool gzip = gzipped_ != nullptr && api::AcceptsGzip(request[http::field::accept_encoding]);
  // A browser holding the gzip form that stops accepting gzip is compared with the plain tag, so
  // it gets a full 200.
  const std::string& etag = gzip ? gzipEtag_ : etag_;
  const bool unchanged = matches(request[http::field::if_none_match], etag);
  api::Response head{unchanged ? http::status::not_modified : http::status::ok, 11};
  head.set(http::field::etag, etag);
  head.set(http::field::cache_control, "no-cache");
  head.set(http::field::vary, "Accept-Encoding");
  if (unchanged) {
    exchange.Respond(std::move(head));
    return;
  }
  head.set(http::field::content_type, "text/html; charset=utf-8");
  if (gzip) {
    head.set(http::field::content_encoding, "gzip");
  }
  exchange.RespondShared(std::move(head), gzip ? gzipped_ : page_);
}

}  // namespace marram::webui
