#include "desktop/asset_handler.h"

#include <fmt/format.h>

#include <boost/beast/http/field.hpp>

#include "common/text_format.h"

namespace marram::desktop {

namespace http = boost::beast::http;

namespace {

// The target as a JavaScript string literal. "<" is escaped too, so that a
// target holding "</script>" cannot end the script element early.
std::string scriptString(std::string_view text) {
  std::string out;
  for (const char c : Quote(text)) {
    if (c == '<') {
      out += "\\x3c";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void AssetHandler::Serve(api::Exchange& exchange) {
  const std::string target =
      fmt::format("http://localhost:{}{}", httpPort_, std::string_view(exchange.Header().target()));
  api::Response res{http::status::ok, 11};
  res.set(http::field::content_type, "text/html; charset=utf-8");
  res.body() =
      fmt::format("<!DOCTYPE html><html><head><script>location.replace({})</script></head><body></body></html>",
                  scriptString(target));
  exchange.Respond(std::move(res));
}

}  // namespace marram::desktop
