#include "desktop/desktop_bridge.h"

#include <array>
#include <random>
#include <utility>

#include <fmt/format.h>

#include "api/error_texts.h"
#include "api/respond.h"
#include "api/target.h"

namespace marram::desktop {

namespace {

// A call message is a method name and at most one boolean.
constexpr std::size_t kMaxCallBody = 4096;

// Equal texts, compared in a time that does not depend on where they differ.
bool sameSecret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) {
    return false;
  }
  unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  }
  return diff == 0;
}

}  // namespace

std::string NewBridgeToken() {
  std::random_device entropy;
  std::array<unsigned, 4> words{};
  for (unsigned& word : words) {
    word = static_cast<std::uint32_t>(entropy());
  }
  return fmt::format("{:08x}{:08x}{:08x}{:08x}", words[0], words[1], words[2], words[3]);
}

DesktopBridge::DesktopBridge(std::string token) : token_(std::move(token)) {}

api::Handler& DesktopBridge::InFrontOf(api::Handler& next) {
  next_ = &next;
  return *this;
}

void DesktopBridge::Attach(BridgeCall call) {
  auto shared = std::make_shared<const BridgeCall>(std::move(call));
  const std::scoped_lock lock(mu_);
  call_ = std::move(shared);
}

void DesktopBridge::Detach() {
  const std::scoped_lock lock(mu_);
  call_.reset();
}

void DesktopBridge::Serve(api::Exchange& exchange) {
  if (api::SplitTarget(exchange.Header().target()).Path != kBridgePath) {
    next_->Serve(exchange);
    return;
  }
  serveCall(exchange);
}

bool DesktopBridge::tokenMatches(const api::RequestHeader& header) const {
  const auto field = header.find(kBridgeTokenHeader);
  return field != header.end() && sameSecret(field->value(), token_);
}

void DesktopBridge::serveCall(api::Exchange& exchange) {
  const api::RequestHeader& header = exchange.Header();
  if (header.method() != boost::beast::http::verb::post) {
    api::writeError(exchange, api::HttpStatus::method_not_allowed, "method not allowed");
    return;
  }
  if (!tokenMatches(header)) {
    api::writeError(exchange, api::HttpStatus::forbidden, "desktop token missing or wrong");
    return;
  }
  const auto body = exchange.ReadBody(kMaxCallBody);
  if (!body) {
    const bool tooLarge = body.error().Message() == api::kBodyTooLarge;
    api::writeError(exchange, tooLarge ? api::HttpStatus::payload_too_large : api::HttpStatus::bad_request,
                    tooLarge ? api::kBodyTooLarge : api::kInvalidBody);
    return;
  }
  std::shared_ptr<const BridgeCall> call;
  {
    const std::scoped_lock lock(mu_);
    call = call_;
  }
  if (!call) {
    api::writeError(exchange, api::HttpStatus::service_unavailable, "the desktop window is not running");
    return;
  }
  const Result<std::string> result = (*call)(*body);
  if (!result) {
    api::writeError(exchange, api::HttpStatus::internal_server_error, result.error().Message());
    return;
  }
  api::respondJSON(exchange, api::HttpStatus::ok, fmt::format(R"({{"result":{}}})", *result));
}

}  // namespace marram::desktop
