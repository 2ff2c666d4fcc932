/*
 * Finds the handler for a request from the path part of its target, with the query cut off first.
 * Router breaks patterns and request paths into segments with the same function and compares them
 * one by one, collecting the methods of entries that fit the path but not the method. PrefixRouter
 * compares the raw, still escaped path and ranks the entries that fit. Both only look up while
 * serving, so the tables must be complete by then.
 */
#include "api/router.h"

#include <algorithm>
#include <set>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "api/respond.h"
#include "api/target.h"
#include "common/text_format.h"

namespace marram::api {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kGet = "GET";
constexpr std::string_view kHead = "HEAD";

// The path's segments after the leading "/", each percent-decoded; nothing
// when the path is not absolute or an escape is malformed.
std::optional<std::vector<std::string>> decodedSegments(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    return std::nullopt;
  }
  std::vector<std::string> segments;
  std::string_view rest = path.substr(1);
  // Empty segments are kept: "/" gives one empty segment, and "/api/" gives "api" and an empty
  // one, so it differs from "/api". The result therefore has at least one segment.
  while (true) {
    const std::size_t slash = rest.find('/');
    // Decoding comes after the split, so an escaped slash cannot add a segment: "/a%2Fb/c" gives
    // "a/b" and "c".
    auto segment = PercentDecode(rest.substr(0, slash), false);
    if (!segment) {
      return std::nullopt;
    }
    segments.push_back(std::move(*segment));
    if (slash == std::string_view::npos) {
      return segments;
    }
    rest = rest.substr(slash + 1);
  }
}

}  // namespace

// Searches in order of insertion, so the first of two equal names wins. The view returned points
// into this object and must not outlive it.
std::string_view PathParams::Get(std::string_view name) const {
  for (const auto& [key, value] : params_) {
    if (key == name) {
      return value;
    }
  }
  return {};
}

void Router::Handle(std::string method, std::string_view pattern, Route route) {
  Entry entry{.method = std::move(method), .segments = {}, .route = std::move(route)};
  const auto literal = decodedSegments(pattern);
  for (const std::string& text : literal.value_or(std::vector<std::string>{})) {
    // "{id}" becomes a parameter named "id"; "{}" has no name and stays a literal.
    const bool param = text.size() > 2 && text.front() == '{' && text.back() == '}';
    entry.segments.push_back({.text = param ? text.substr(1, text.size() - 2) : text, .param = param});
  }
  entries_.push_back(std::move(entry));
}

// With null `params` this is a pure test. Values are added only after all segments have matched,
// so a failed match leaves `params` as it was.
bool Router::matches(const Entry& entry, const std::vector<std::string>& segments, PathParams* params) {
  if (entry.segments.size() != segments.size()) {
    return false;
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& want = entry.segments[i];
    // "/api/incidents/" has as many segments as "/api/incidents/{id}", but its last one is empty,
    // so the pattern does not match.
    if (want.param ? segments[i].empty() : want.text != segments[i]) {
      return false;
    }
  }
  if (params != nullptr) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (entry.segments[i].param) {
        // Add keeps a view of the name, not a copy, so the entry must outlive `params`; the value
        // is copied.
        params->Add(entry.segments[i].text, segments[i]);
      }
    }
  }
  return true;
}

void Router::Serve(Exchange& exchange) {
  const RequestHeader& header = exchange.Header();
  const std::string_view method = header.method_string();
  const auto segments = decodedSegments(SplitTarget(header.target()).Path);
  if (!segments) {
    writeError(exchange, HttpStatus::not_found, "not found");
    return;
  }
  std::set<std::string> allowed;
  // Entries are tried in order of registration and the first that fits path and method wins. Where
  // a literal and a parameter pattern can match the same path, the literal has to be registered
  // first.
  for (const Entry& entry : entries_) {
    if (!matches(entry, *segments, nullptr)) {
      continue;
    }
    if (entry.method == method || (entry.method == kGet && method == kHead)) {
      PathParams params;
      matches(entry, *segments, &params);
      entry.route(exchange, params);
      return;
    }
    // The set drops duplicates and sorts: a path with GET and DELETE routes that is asked for with
    // PUT gets "DELETE, GET, HEAD".
    allowed.insert(entry.method);
    if (entry.method == kGet) {
      allowed.emplace(kHead);
    }
  }
  if (allowed.empty()) {
    writeError(exchange, HttpStatus::not_found, "not found");
    return;
  }
  Response res = errorResponse(HttpStatus::method_not_allowed, "method not allowed");
  res.set(http::field::allow, Join(std::vector<std::string>(allowed.begin(), allowed.end()), ", "));
  exchange.Respond(std::move(res));
}

PrefixRouter& PrefixRouter::Prefix(std::string prefix, Handler& handler) {
  entries_.push_back({.path = std::move(prefix), .exact = false, .handler = &handler});
  return *this;
}

PrefixRouter& PrefixRouter::Exact(std::string path, Handler& handler) {
  entries_.push_back({.path = std::move(path), .exact = true, .handler = &handler});
  return *this;
}

PrefixRouter& PrefixRouter::Fallback(Handler& handler) {
  fallback_ = &handler;
  return *this;
}

// For the path "/ws/raw", 7 characters long, an exact entry ranks 8, while a prefix that matches
// can rank 7 at most. Between equal ranks the entry registered first stays, as only a greater rank
// replaces it.
Handler* PrefixRouter::find(std::string_view path) const {
  Handler* best = nullptr;
  std::size_t bestLength = 0;
  for (const Entry& entry : entries_) {
    if (entry.exact ? path == entry.path : path.starts_with(entry.path)) {
      // An exact path outranks every prefix.
      const std::size_t rank = entry.exact ? path.size() + 1 : entry.path.size();
      // The null test lets an empty prefix, whose rank is 0, be chosen at all.
      if (best == nullptr || rank > bestLength) {
        best = entry.handler;
        bestLength = rank;
      }
    }
  }
  return best != nullptr ? best : fallback_;
}

void PrefixRouter::Serve(Exchange& exchange) {
  Handler* handler = find(SplitTarget(exchange.Header().target()).Path);
  if (handler == nullptr) {
    exchange.Respond(textResponse(HttpStatus::not_found, "404 page not found"));
    return;
  }
  handler->Serve(exchange);
}

}  // namespace marram::api
