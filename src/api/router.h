#pragma once

// Request routing. Router dispatches on method and path pattern, with
// "{name}" segments standing for one path segment each; PrefixRouter
// dispatches on path prefixes and exact paths, to whole handlers.
//
// Both are filled before serving starts and only read afterwards, so Serve
// may run on any number of threads at once.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/exchange.h"

namespace marram::api {

// The values of a route's "{name}" segments, percent-decoded.
class PathParams {
 public:
  void Add(std::string_view name, std::string value) { params_.emplace_back(name, std::move(value)); }
  // The value of `name`; empty when the pattern has no such segment.
  std::string_view Get(std::string_view name) const;

 private:
  std::vector<std::pair<std::string_view, std::string>> params_;
};

// Routes by method and pattern. A GET route also answers HEAD. A path that
// matches some pattern, but under other methods only, is answered 405 with
// an "Allow" header listing those methods; a path that matches no pattern
// 404. Both answers are JSON errors.
class Router final : public Handler {
 public:
  using Route = std::function<void(Exchange&, const PathParams&)>;

  // `pattern` is an absolute path such as "/api/incidents/{id}"; a "{name}"
  // segment matches any one non-empty segment. REQUIRES: not serving yet.
  void Handle(std::string method, std::string_view pattern, Route route);

  void Serve(Exchange& exchange) override;

 private:
  struct Segment {
    std::string text;  // the literal, or the parameter name
    bool param = false;
  };
  struct Entry {
    std::string method;
    std::vector<Segment> segments;
    Route route;
  };

  static bool matches(const Entry& entry, const std::vector<std::string>& segments, PathParams* params);

  std::vector<Entry> entries_;
};

// Routes by path: an exact path first, else the longest matching prefix,
// else the fallback; 404 when none applies. Handlers are not owned and must
// outlive the router.
class PrefixRouter final : public Handler {
 public:
  // Every path starting with `prefix` (such as "/api/").
  PrefixRouter& Prefix(std::string prefix, Handler& handler);
  // Exactly `path` (such as "/ws").
  PrefixRouter& Exact(std::string path, Handler& handler);
  // Every other path.
  PrefixRouter& Fallback(Handler& handler);

  void Serve(Exchange& exchange) override;

 private:
  struct Entry {
    std::string path;
    bool exact = false;
    Handler* handler = nullptr;
  };

  Handler* find(std::string_view path) const;

  std::vector<Entry> entries_;
  Handler* fallback_ = nullptr;
};

}  // namespace marram::api
