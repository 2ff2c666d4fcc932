#include "webui/handler.h"

#include <utility>

#include <boost/beast/http/field.hpp>

#include "api/respond.h"
#include "api/target.h"

namespace marram::webui {

namespace http = boost::beast::http;

namespace {

api::Response pageResponse() {
  api::Response res{http::status::ok, 11};
  res.set(http::field::content_type, "text/html; charset=utf-8");
  res.body() = EmbeddedPage();
  return res;
}

api::Response redirectToRoot() {
  api::Response res{http::status::moved_permanently, 11};
  res.set(http::field::location, "./");
  return res;
}

}  // namespace

void Handler::Serve(api::Exchange& exchange) {
  const std::string_view path = api::SplitTarget(exchange.Header().target()).Path;
  api::Response res = path == "/"             ? pageResponse()
                      : path == "/index.html" ? redirectToRoot()
                                              : api::textResponse(http::status::not_found, "404 page not found");
  res.set(http::field::cache_control, "no-store");
  exchange.Respond(std::move(res));
}

}  // namespace marram::webui
